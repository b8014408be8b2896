// cmd_get_suggestions against the loopback stores (App Store hints, Google Play completions):
// short terms, one store or both, the merge with case-insensitive duplicates removed, a store
// that fails, the cut to ten, and both requests in flight together; and
// cmd_extract_competitor_keywords against the fake AI server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "commands_competitors/competitor_env.h"
#include "support/fake_ai_server.h"
#include "support/fake_http_server.h"
#include "support/scoped_env.h"
#include "support/time_limits.h"

namespace kavrel::commands {
namespace {

using test::FakeStoreWorld;
using test::Reply;
using testing::Answer;
using testing::CompetitorTest;

// Shared by the route that answers and by the checks that count requests, so the two can't drift
// apart.
constexpr std::string_view kHintsPath = "/WebObjects/MZSearchHints.woa/wa/hints";

// For {"Yoga"} the body is {"hints":[{"term":"Yoga"}]}.
std::string hints_reply(const std::vector<std::string>& terms) {
  json::Json hints = json::Json::array();
  for (const auto& term : terms) hints.push_back({{"term", term}});
  return json::to_compact(json::Json{{"hints", hints}});
}

// A Google Play batch reply carrying these completions.
std::string completions_reply(const std::vector<std::string>& terms) {
  // Each term is wrapped in an array of its own, and the list in two more: {"yoga"} becomes
  // [[[["yoga"]]]]. That is written out as text and placed as a string inside the outer array, so
  // the reader has to parse JSON twice.
  json::Json entries = json::Json::array();
  for (const auto& term : terms) entries.push_back(json::Json::array({term}));
  const json::Json inner = json::Json::array({json::Json::array({entries})});
  const json::Json outer =
      json::Json::array({json::Json::array({"wrb.fr", "IJ4APc", json::to_compact(inner)})});
  // The prefix and the blank line make the body as a whole invalid JSON; a reader has to drop them
  // before parsing.
  return ")]}'\n\n" + json::to_compact(outer);
}

// Counts from 1 to n inclusive: numbered("as ", 3) gives "as 1", "as 2", "as 3".
std::vector<std::string> numbered(std::string_view prefix, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

// Tests set what each store says, call the command and compare the whole answer. The routes differ
// in method, GET for the App Store hints and POST for Google Play, so a request of the wrong kind
// would not meet its reply.
class Suggestions : public CompetitorTest {
 protected:
  void app_store_says(const std::vector<std::string>& terms) {
    stores_.itunes().on("GET", std::string(kHintsPath), Reply::json(hints_reply(terms)));
  }
  void google_play_says(const std::vector<std::string>& terms) {
    stores_.google_play().on("POST", std::string(FakeStoreWorld::kGpBatchPath),
                             Reply::text(completions_reply(terms)));
  }
  // The arguments are built as JSON rather than pasted together, so terms with quotes or non-ASCII
  // letters arrive intact.
  Answer suggest(std::string_view term, std::string_view store, std::string_view language = "en") {
    json::Json args = {{"term", term}, {"store", store}, {"language", language}};
    return env_.call("cmd_get_suggestions", json::to_compact(args));
  }
  // The expected answer for these items in this order; list({}) is a success with "[]", not an
  // error.
  static Answer list(const std::vector<std::string>& items) {
    return {true, json::to_compact(json::Json(items))};
  }
};

TEST_F(Suggestions, BothStoresAreMergedAppStoreFirstWithoutCaseInsensitiveDuplicates) {
  app_store_says({"Yoga"});
  google_play_says({"yoga", "yoga app", "YOGA APP"});
  // Besides "" and "both", the display names "App Store" and "Google Play" ask both stores as
  // well. A single store is picked by "app_store" or "google_play".
  for (std::string_view store : {"", "both", "App Store", "Google Play"}) {
    // "yoga" falls to the App Store's "Yoga", and "YOGA APP" to the "yoga app" before it in the
    // same list. The first spelling met is the one kept.
    EXPECT_EQ(suggest("yo", store), list({"Yoga", "yoga app"})) << store;
  }
  const auto hints = stores_.itunes().requests_to(kHintsPath);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints[0].query_param("term"), "yo");
  // One request for each of the four store values in the loop.
  EXPECT_EQ(stores_.google_play().request_count(FakeStoreWorld::kGpBatchPath), 4u);
}

TEST_F(Suggestions, OneStoreAloneKeepsItsListAsItIs) {
  app_store_says({"Yoga", "yoga"});
  google_play_says({"pilates", "Pilates"});
  // Spellings that differ in case both stay: duplicates are removed in the merge, not in a single
  // store's list.
  EXPECT_EQ(suggest("yo", "app_store"), list({"Yoga", "yoga"}));
  EXPECT_EQ(suggest("pi", "google_play"), list({"pilates", "Pilates"}));
  // One request at each store after two calls: the store that was not named was not asked.
  EXPECT_EQ(stores_.itunes().request_count(kHintsPath), 1u);
  EXPECT_EQ(stores_.google_play().request_count(FakeStoreWorld::kGpBatchPath), 1u);
}

TEST_F(Suggestions, TermsShorterThanTwoBytesAskNoStore) {
  app_store_says({"Yoga"});
  google_play_says({"yoga"});
  for (std::string_view store : {"app_store", "google_play", ""}) {
    EXPECT_EQ(suggest("y", store), list({})) << store;
    EXPECT_EQ(suggest("", store), list({})) << store;
  }
  // Checked before the next call, which does reach a store. Six calls with "y" or "" have made no
  // request.
  EXPECT_EQ(store_requests(), 0u);

  // One character of two bytes is long enough.
  EXPECT_EQ(suggest("\u00E9", "app_store"), list({"Yoga"}));
  const auto hints = stores_.itunes().requests_to(kHintsPath);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].query_param("term"), "\u00E9");
}

// 15 and 3 distinct terms merge to 18. The App Store's come first, so the cut at ten leaves none
// of Google Play's.
TEST_F(Suggestions, AtMostTenAreAnswered) {
  app_store_says(numbered("as ", 15));
  google_play_says(numbered("gp ", 3));
  const auto first_ten = numbered("as ", 10);
  EXPECT_EQ(suggest("as", "app_store"), list(first_ten));
  EXPECT_EQ(suggest("as", ""), list(first_ten));
}

TEST_F(Suggestions, AStoreThatFails) {
  // A server that is gone: its requests fail to connect.
  std::string dead_base;
  {
    // The server closes at the end of the block and just its address is kept, so connections to it
    // are refused.
    test::FakeHttpServer dead;
    dead_base = dead.base_url();
  }
  app_store_says({"Yoga", "yoga mat"});
  google_play_says({"yoga app"});
  {
    // Lasts until the end of the block, so the next one starts with Google Play reachable again
    // and fails the App Store alone.
    test::ScopedEnv gone{"KAVREL_HOST_GOOGLE_PLAY", dead_base};
    // In the merge a failed store counts as one without suggestions, and the other's list is still
    // answered.
    EXPECT_EQ(suggest("yo", ""), list({"Yoga", "yoga mat"}));
    const Answer alone = suggest("yo", "google_play");
    EXPECT_FALSE(alone.ok);
    // Asked alone, the failure is the answer. Just the start is compared, since what follows
    // depends on the connection error.
    EXPECT_THAT(alone.text, ::testing::StartsWith("Google Play suggestions request failed: "));
  }
  {
    test::ScopedEnv gone{"KAVREL_HOST_APP_STORE_HINTS", dead_base};
    EXPECT_EQ(suggest("yo", ""), list({"yoga app"}));
    const Answer alone = suggest("yo", "app_store");
    EXPECT_FALSE(alone.ok);
    EXPECT_THAT(alone.text, ::testing::StartsWith("App Store suggestions request failed: "));
  }
  test::ScopedEnv gp_gone{"KAVREL_HOST_GOOGLE_PLAY", dead_base};
  test::ScopedEnv as_gone{"KAVREL_HOST_APP_STORE_HINTS", dead_base};
  // With both stores gone the merge is still a success, with an empty list.
  EXPECT_EQ(suggest("yo", ""), list({}));
}

TEST_F(Suggestions, BothStoresAreAskedAtTheSameTime) {
  // Each store answers only once the other one has been asked; asked one after the other,
  // the first would give up waiting and answer nothing.
  std::atomic<bool> app_store_saw_google_play{false};
  std::atomic<bool> google_play_saw_app_store{false};
  stores_.itunes().on_handler("GET", std::string(kHintsPath), [&](const test::RecordedRequest&) {
    // The limit keeps a command that asks the stores in turn from hanging here: the wait ends, the
    // flag stays false and the test fails.
    app_store_saw_google_play = stores_.google_play().wait_for_requests(1, test::kHangLimit);
    return Reply::json(hints_reply({"Yoga"}));
  });
  stores_.google_play().on_handler(
      "POST", std::string(FakeStoreWorld::kGpBatchPath), [&](const test::RecordedRequest&) {
        google_play_saw_app_store = stores_.itunes().wait_for_requests(1, test::kHangLimit);
        return Reply::text(completions_reply({"yoga app"}));
      });
  // The App Store's term comes first whichever reply arrives first.
  EXPECT_EQ(suggest("yo", ""), list({"Yoga", "yoga app"}));
  EXPECT_TRUE(app_store_saw_google_play);
  EXPECT_TRUE(google_play_saw_app_store);
}

// ---- cmd_extract_competitor_keywords ---------------------------------------------------------

class ExtractKeywords : public CompetitorTest {
 protected:
  // The address, key and model travel in the arguments, so these tests need neither a settings
  // file nor a keychain. The outer key is in camel case, the ones inside the config in snake case.
  Answer extract(std::string_view text) {
    json::Json config = {
        {"api_base_url", ai_.base_url()}, {"api_key", "sk-test"}, {"model_name", "test-model"}};
    json::Json args = {{"text", text}, {"aiConfig", config}};
    return env_.call("cmd_extract_competitor_keywords", json::to_compact(args));
  }

  test::NoProxyEnv no_proxy_;
  test::FakeAiServer ai_;
};

TEST_F(ExtractKeywords, AnswersTheKeywordsAndRecordsTheUsage) {
  // The fence around the array has to be stripped before it is parsed, and the usage numbers give
  // the command something to record.
  ai_.push_content("```json\n[\"fitness tracker\", \"gym log\"]\n```", test::AiUsage{12, 4, 16});
  EXPECT_EQ(extract("Fit Tracker \u2013 log workouts"),
            (Answer{true, R"(["fitness tracker","gym log"])"}));
  const auto calls = ai_.chat_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(
      calls[0].user(),
      "Extract ASO keywords from this competitor app listing:\n\nFit Tracker \u2013 log workouts");
  EXPECT_EQ(calls[0].authorization(), "Bearer sk-test");
  EXPECT_EQ(calls[0].body["temperature"], 0.5);

  auto usage = db().get_ai_usage_daily(1);
  ASSERT_TRUE(usage) << usage.error().message;
  // One call leaves one row. The count is checked, not the numbers in it.
  ASSERT_EQ(usage->size(), 1u);
}

TEST_F(ExtractKeywords, FailuresAreTheOperationsTexts) {
  ai_.push(test::FakeAiServer::error(401, "bad key"));
  const Answer refused = extract("Fit Tracker");
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.text, ::testing::StartsWith("AI API returned 401"));
  // The error text reaches the user, so the key must not be part of it.
  EXPECT_EQ(refused.text.find("sk-test"), std::string::npos);

  // Valid JSON, but without a keyword it counts as a failure here, and the raw reply is put in the
  // message. The keyword gaps command accepts the same reply as an empty map.
  ai_.push_content("[]");
  EXPECT_EQ(extract("Fit Tracker"),
            (Answer{false, "Failed to parse competitor keywords.\nRaw: []"}));

  // Without the config the arguments are refused as a whole; the message names both the key and
  // the command.
  EXPECT_EQ(env_.call("cmd_extract_competitor_keywords", R"({"text":"x"})"),
            (Answer{false,
                    "invalid args `aiConfig` for command `cmd_extract_competitor_keywords`: "
                    "command cmd_extract_competitor_keywords missing required key aiConfig"}));
}

}  // namespace
}  // namespace kavrel::commands
