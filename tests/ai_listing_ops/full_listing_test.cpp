/*
 * Runs the full listing generation against a fake chat server and checks the assembled JSON, the
 * requests and the logs. A google_play run makes one call and an app_store run four. The calls run
 * concurrently, so replies are not queued: the fixture keeps one per kind of call in replies_, and
 * the server's handler picks it by recognising the user message. Tests change replies_ before
 * run() and afterwards look calls up by kind, never by position. The handler and the test body
 * share replies_ under mutex_.
 */
#include "ai/full_listing.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "ai_listing_ops/listing_ops_test.h"
#include "json/json.h"
#include "text/text.h"
#include "support/time_limits.h"

namespace kavrel::ai {
namespace {

using test::ChatCall;
using test::FakeAiServer;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::listing_reply;
using testing::repeat;
using ::testing::UnorderedElementsAre;

// Which call a request is, told by its user message (the calls run concurrently, so the
// order of arrival says nothing).
std::string call_kind(const ChatCall& call) {
  const std::string user = call.user();
  // The listing message is known by its opening, while the other three are searched for their
  // phrase anywhere, because a language rule may stand before it, as UpperCaseEnIsNotEnglish
  // shows. As this test comes first, a listing message that also held one of those phrases would
  // still count as a listing.
  if (user.starts_with("Generate an optimized app store listing")) return "listing";
  if (user.find("App Store keyword field") != std::string::npos) return "keywords";
  if (user.find("App Store promotional text") != std::string::npos) return "promotional_text";
  if (user.find("App Store release notes") != std::string::npos) return "whats_new";
  // No reply is stored under this kind, so the handler's lookup would insert and return a default
  // Reply.
  return "?";
}

// Sets up a run in which every call succeeds; a test overrides just the replies it is about.
class FullListingTest : public testing::ListingOpsTest {
 protected:
  FullListingTest() {
    // The default texts lie within the store limits, for example 18 characters of title against
    // 30, so they come back unchanged.
    replies_["listing"] = FakeAiServer::completion(
        listing_reply("Mealy Meal Planner", "Plan meals fast", "Plan your week."));
    replies_["keywords"] = FakeAiServer::completion("meal,planner,recipes");
    replies_["promotional_text"] = FakeAiServer::completion("Plan a week of meals in minutes.");
    replies_["whats_new"] = FakeAiServer::completion("- Faster sync\n- Bug fixes");
    ai_.on_chat([this](const ChatCall& call) {
      // The returned Reply is copied while the lock is still held, so a later change to the map
      // cannot disturb a reply being sent.
      std::lock_guard lock(mutex_);
      return replies_[call_kind(call)];
    });
  }

  // The reply stays in force for every later call of that kind until it is set again; it is not
  // used up like a queued one.
  void reply(const std::string& kind, Reply r) {
    std::lock_guard lock(mutex_);
    replies_[kind] = std::move(r);
  }
  void reply_content(const std::string& kind, std::string_view content) {
    reply(kind, FakeAiServer::completion(content));
  }

  // Runs without a usage database. AppStoreMakesFourCallsAndHasSixMembers calls the generator
  // directly because it reads usage rows.
  std::expected<nlohmann::json, std::string> run(FullListingInput in) {
    return generate_full_listing_with_name(config_, in, nullptr, options_);
  }
  FullListingInput input(std::string store = "app_store", std::string language = "en") {
    FullListingInput in;
    in.app_info = "meal planner for families";
    in.app_name = "Mealy";
    in.keywords = {"meal planner", "recipes"};
    in.store = std::move(store);
    in.language = std::move(language);
    return in;
  }
  std::map<std::string, ChatCall> calls_by_kind() const {
    std::map<std::string, ChatCall> out;
    // A second call of the same kind would overwrite the first, so a map of size 4 means four
    // different kinds, not a count of requests. Use chat_count() for that.
    for (const auto& call : ai_.chat_calls()) out[call_kind(call)] = call;
    return out;
  }

  // Guards replies_, which the server's handler reads while calls are running and reply() writes.
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
};

TEST_F(FullListingTest, GooglePlayMakesOneCallAndHasThreeMembers) {
  // 17 times five characters and "end" make 88. The first 80 are exactly 16 repeats, whose last
  // character is a blank, so the cut leaves 79.
  reply_content("listing",
                listing_reply("Mealy Meal Planner", repeat("word ", 17) + "end", "Plan recipes."));
  auto result = run(input("google_play"));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(ai_.chat_count(), 1u);
  EXPECT_EQ(call_kind(ai_.chat_calls().front()), "listing");
  EXPECT_THAT(ai_.chat_calls().front().system(),
              HasSubstr("- subtitle: MAXIMUM 80 characters. Google Play short description."));
  // 88 characters, cut to 80 and then before the last blank within them.
  EXPECT_EQ(json::to_compact(*result),
            "{\"app_name\":\"Mealy Meal Planner\",\"description\":\"Plan "
            "recipes.\",\"short_description\":\"" +
                repeat("word ", 15) + "word\"}");
  // The exact order can be checked here because a single call leaves nothing to interleave. The
  // listing generator's own lines lie between the start and end lines of the full run.
  EXPECT_THAT(op_logs(),
              ElementsAre("INFO Generating full listing via AI", "INFO Generating listing via AI",
                          "WARN Generated subtitle exceeds character limit",
                          "INFO AI listing generation complete",
                          "INFO Full listing generation complete for store=google_play"));
}

TEST_F(FullListingTest, AppStoreMakesFourCallsAndHasSixMembers) {
  auto result =
      generate_full_listing_with_name(config_, input("app_store", "de"), database(), options_);
  ASSERT_TRUE(result) << result.error();
  // These are raw literals, so \n is the two-character JSON escape inside the release notes and
  // not a line break.
  EXPECT_EQ(
      json::to_compact(*result),
      R"({"app_name":"Mealy Meal Planner","description":"Plan your week.",)"
      R"("keywords":"meal,planner,recipes","promotional_text":"Plan a week of meals in minutes.",)"
      R"("subtitle":"Plan meals fast","whats_new":"- Faster sync\n- Bug fixes"})");
  // The operation names are those of the usage rows; the calls finish in any order.
  std::vector<std::string> operations;
  for (const auto& row : usage_rows()) operations.push_back(row.operation);
  EXPECT_THAT(operations,
              UnorderedElementsAre("listing", "keywords", "promotional_text", "whats_new"));

  const auto calls = calls_by_kind();
  // Checked before the at() calls below, which would throw for a kind that did not arrive.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.at("keywords").request.body,
            testing::golden("full_listing_keywords_de_request.json"));
  EXPECT_EQ(calls.at("promotional_text").request.body,
            testing::golden("full_listing_promotional_text_de_request.json"));
  EXPECT_EQ(calls.at("whats_new").request.body,
            testing::golden("full_listing_whats_new_de_request.json"));
  // The base listing: professional tone, the store's subtitle limit, the brand paragraph.
  const auto& base = calls.at("listing");
  EXPECT_THAT(base.user(), HasSubstr("Tone: professional\n"));
  EXPECT_THAT(base.system(), HasSubstr("- subtitle: MAXIMUM 30 characters. App Store subtitle"));
  EXPECT_THAT(base.system(), HasSubstr("APP NAME: The app is called \"Mealy\"."));
  EXPECT_THAT(base.user(), HasSubstr("Keywords (ALL must appear in the listing): meal planner, "
                                     "recipes\n"));
  EXPECT_EQ(base.body["max_tokens"], 8000);

  const auto done = logs_.find("Full listing generation complete for store=app_store");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->level, logging::Level::Info);
  const auto start = logs_.find("Generating full listing via AI");
  ASSERT_TRUE(start);
  // Fields are held as JSON text: strings keep their quotes, while the count is a bare 2.
  EXPECT_EQ(start->field("store"), R"("app_store")");
  EXPECT_EQ(start->field("language"), R"("de")");
  EXPECT_EQ(start->field("keyword_count"), "2");
  EXPECT_EQ(start->field("app_name"), R"("Mealy")");
  std::vector<std::string> fields;
  for (const auto& e : logs_.events_of("kavrel::ai")) {
    // The three extra fields log this message, but the base listing does not, so it must not show
    // up in the list.
    if (e.message == "Generating listing field") fields.push_back(*e.field("field"));
  }
  EXPECT_THAT(fields,
              UnorderedElementsAre(R"("keywords")", R"("promotional_text")", R"("whats_new")"));
}

TEST_F(FullListingTest, TheFourCallsAreInFlightTogether) {
  // Each request is held until all four have arrived (or a hang's limit passed, which would
  // mean they were sent one after another).
  std::mutex arrived_mutex;
  std::condition_variable all_arrived;
  std::size_t arrived = 0;
  std::size_t most_in_flight = 0;
  ai_.on_chat([&](const ChatCall& call) {
    {
      std::unique_lock lock(arrived_mutex);
      most_in_flight = std::max(most_in_flight, ++arrived);
      all_arrived.notify_all();
      all_arrived.wait_for(lock, test::kHangLimit, [&] { return arrived >= 4; });
    }
    // The inner scope has already released arrived_mutex, so no handler holds both locks at once.
    // replies_ is read under mutex_, as in the fixture's handler.
    std::lock_guard lock(mutex_);
    return replies_[call_kind(call)];
  });
  ASSERT_TRUE(run(input()));
  EXPECT_EQ(most_in_flight, 4u);
}

TEST_F(FullListingTest, AppInfoStandsInForMissingKeywords) {
  auto in = input("app_store", "en");
  in.keywords.clear();
  ASSERT_TRUE(run(in));
  const auto calls = calls_by_kind();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.at("keywords").request.body,
            testing::golden("full_listing_keywords_en_request.json"));
  EXPECT_EQ(calls.at("promotional_text").request.body,
            testing::golden("full_listing_promotional_text_en_request.json"));
  EXPECT_EQ(calls.at("whats_new").request.body,
            testing::golden("full_listing_whats_new_en_request.json"));
  EXPECT_EQ(calls.at("listing").request.body, testing::golden("full_listing_base_en_request.json"));
  // English: no language rule, and the system message ends with its blank.
  EXPECT_THAT(calls.at("keywords").system(), ::testing::EndsWith("are OK. "));
  const auto start = logs_.find("Generating full listing via AI");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->field("keyword_count"), "0");
}

TEST_F(FullListingTest, NoKeywordsAndNoAppInfo) {
  auto in = input("app_store", "en");
  in.keywords.clear();
  in.app_info.clear();
  ASSERT_TRUE(run(in));
  const auto calls = calls_by_kind();
  // With both inputs empty the labels stay in the message with nothing after them, and the run
  // still succeeds. The listing's system message falls back on the word "app" as its sample
  // keyword.
  EXPECT_THAT(calls.at("keywords").user(), HasSubstr("\nTarget keywords to include: \nReply"));
  EXPECT_THAT(calls.at("keywords").user(), HasSubstr("\nApp info: \n"));
  EXPECT_THAT(calls.at("listing").system(), HasSubstr("keyword (\"app\") here."));
}

TEST_F(FullListingTest, UpperCaseEnIsNotEnglish) {
  // The language is compared case-sensitively, so "EN" gets the rule for other languages and
  // appears in it just as passed. The rule opens the release notes' user message but ends the
  // keywords' system message.
  ASSERT_TRUE(run(input("app_store", "EN")));
  const auto calls = calls_by_kind();
  EXPECT_THAT(calls.at("whats_new").user(),
              ::testing::StartsWith("IMPORTANT: Write EVERYTHING in EN. Do NOT write in English.\n"
                                    "Write App Store release notes"));
  EXPECT_THAT(calls.at("keywords").system(), ::testing::EndsWith("are OK. Write in EN only."));
}

TEST_F(FullListingTest, FailedFieldIsEmptyAndTheRestSucceeds) {
  reply("keywords", FakeAiServer::error(400, "too long"));
  reply_content("promotional_text", "\"Best meal app\"\n");
  auto result = run(input());
  ASSERT_TRUE(result) << result.error();
  // The member is still present, as an empty text, so a failed field does not change the shape of
  // the result.
  EXPECT_EQ((*result)["keywords"], "");
  EXPECT_EQ((*result)["promotional_text"], "Best meal app");
  const auto warn = logs_.find("Failed to generate field, using empty");
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->level, logging::Level::Warn);
  EXPECT_EQ(warn->field("field"), R"("keywords")");
  // The logged error has no quotes around it, unlike the field name above. The brace is the start
  // of the server's JSON error body.
  EXPECT_THAT(*warn->field("error"), ::testing::StartsWith("AI API returned 400 Bad Request: {"));
}

TEST_F(FullListingTest, BaseFailureIsTheErrorAfterEveryCallFinished) {
  reply("listing", FakeAiServer::error(401, "bad key"));
  auto result = run(input());
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI API returned 401 Unauthorized: "));
  // Failure of the base listing does not keep the other three requests from being made, though
  // their texts are lost with the error.
  EXPECT_EQ(ai_.chat_count(), 4u);
  EXPECT_FALSE(logs_.find("Full listing generation complete for store=app_store"));

  // The listing's own errors travel the same way.
  reply_content("listing", R"({"title": "T", "subtitle": "S"})");
  result = run(input("google_play"));
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI returned incomplete listing"));
}

TEST_F(FullListingTest, FieldsAreCutToTheStoreLimits) {
  // The cases fill these members by position: five reply texts, then the four expected results.
  // The description has no expected member because it must come back unchanged.
  struct Case {
    std::string name;
    std::string title, subtitle, description, keywords, promo;
    std::string want_app_name, want_subtitle, want_keywords, want_promo;
  };
  const std::string keywords_120 = repeat("abcdefghi,", 12);  // 120 characters
  const std::string keywords_100 = repeat("abcdefghi,", 9) + "abcdefghij";
  // A text over its limit is first cut to the limit, then before the last separator inside it: a
  // comma for keywords, a blank elsewhere. "A meal planner for the whole family" has 35
  // characters; its first 30 end in "whole f", so 28 remain. Without a separator the plain cut
  // stands, as in "no_separator". A text exactly at the limit is not touched.
  const std::vector<Case> cases = {
      {"at_the_limits", repeat("t", 30), repeat("s", 30), repeat("d", 5000), keywords_100,
       repeat("p", 170), repeat("t", 30), repeat("s", 30), keywords_100, repeat("p", 170)},
      // Keywords: the first 100 characters are ten keywords each followed by a comma; the
      // cut goes before the last comma (the 100th character).
      {"over_the_limits", "A meal planner for the whole family", "Plan your meals fast, eat well",
       "D", keywords_120, repeat("p ", 90), "A meal planner for the whole",
       "Plan your meals fast, eat well", repeat("abcdefghi,", 9) + "abcdefghi",
       repeat("p ", 84) + "p"},
      {"no_separator", repeat("x", 40), repeat("y", 34), "D", repeat("k", 120), repeat("p", 171),
       repeat("x", 30), repeat("y", 30), repeat("k", 100), repeat("p", 170)},
      // The only blank is the first character: the cut leaves nothing.
      {"leading_blank", " " + repeat("x", 39), "Plan your meals fast and eat well", "D", "a,b", "p",
       "", "Plan your meals fast and eat", "a,b", "p"},
      // Characters, not bytes.
      {"multibyte", repeat("\u00E9", 30), repeat("\u00FC", 30), "D", repeat("\u00E4", 100), "p",
       repeat("\u00E9", 30), repeat("\u00FC", 30), repeat("\u00E4", 100), "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply_content("listing", listing_reply(c.title, c.subtitle, c.description));
    reply_content("keywords", c.keywords);
    reply_content("promotional_text", c.promo);
    auto result = run(input());
    // Holds for "leading_blank" too: an app name cut down to nothing is still a success.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["app_name"], c.want_app_name);
    EXPECT_EQ((*result)["subtitle"], c.want_subtitle);
    EXPECT_EQ((*result)["keywords"], c.want_keywords);
    EXPECT_EQ((*result)["promotional_text"], c.want_promo);
    EXPECT_EQ((*result)["description"], c.description);
  }
}

TEST_F(FullListingTest, MarkdownIsRemovedFromEveryField) {
  reply_content("keywords", "**meal**,planner");
  // The heading mark and the bold marks go, but the "- " of a bullet stays, since release notes
  // are written as a list.
  reply_content("whats_new", "## What's new\n- **Faster** sync");
  auto result = run(input());
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["keywords"], "meal,planner");
  EXPECT_EQ((*result)["whats_new"], "What's new\n- Faster sync");
  // The listing generator already stripped its own texts, so the full listing finds nothing
  // more to strip there.
  EXPECT_FALSE(logs_.find("Stripped markdown from full listing field"));
}

TEST_F(FullListingTest, WhatsNewIsNeverCut) {
  // 4800 characters, far over any limit used above. Trimming takes off the final blank and nothing
  // else.
  const std::string notes = repeat("Fixed bugs. ", 400);
  reply_content("whats_new", notes);
  auto result = run(input());
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["whats_new"], std::string(text::trim(notes)));
}

}  // namespace
}  // namespace kavrel::ai
