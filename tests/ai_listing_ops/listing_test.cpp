/*
 * Runs generate_listing against a fake AI server and checks both ends of the exchange: the chat
 * request that went out, and the JSON object or error that came back. A test queues a reply on
 * ai_, makes the call, then reads the recorded calls, the captured log events and, where a
 * database was passed, the usage rows. The reply has to be queued before the call that consumes
 * it. Fenced, cut off and malformed replies go through one parameterised suite; the tests after it
 * cover length warnings, keyword coverage and Markdown removal.
 */
#include "ai/listing.h"

#include "ai_listing_ops/listing_ops_test.h"
#include "json/json.h"

namespace kavrel::ai {
namespace {

using test::FakeAiServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::listing_reply;
using ::testing::Not;
using testing::repeat;

// Flattens a result to one string, so that a table can hold success and failure in the same
// column. Object keys come out in alphabetical order, which is why the expected texts start with
// description although the replies start with title.
std::string outcome(const std::expected<nlohmann::json, std::string>& result) {
  if (!result) return "err:" + result.error();
  return "ok:" + json::to_compact(*result);
}

// A complete listing within the length limits (16, 15 and 11 characters), so it causes no warnings
// of its own. Tests that look at the request or the logs use it as a neutral reply.
const std::string kGoodReply = listing_reply("Meal Planner Pro", "Plan meals fast", "Plan meals.");
// The one error for a field that is absent, empty or not a string, and also for a reply that is
// valid JSON but not an object.
const std::string kIncomplete =
    "err:AI returned incomplete listing: missing title, subtitle, or description.\nThe AI model "
    "may have hit its output token limit \u2014 try a model with higher max output tokens.";

class ListingTest : public testing::ListingOpsTest {
 protected:
  // Passes no database, so nothing is recorded. The usage test calls generate_listing directly for
  // that reason.
  std::expected<nlohmann::json, std::string> run(ListingInput input) {
    return generate_listing(config_, input, nullptr, options_);
  }
  // Leaves app_name and store at their defaults. Pass an empty list where a missing keyword
  // warning would disturb the log checks.
  ListingInput input(std::vector<std::string> keywords = {"meal planner"}) {
    ListingInput in;
    in.keywords = std::move(keywords);
    in.language = "en";
    in.tone = "professional";
    return in;
  }
};

// ---- requests -------------------------------------------------------------------------

TEST_F(ListingTest, RequestBodiesAreExact) {
  struct Case {
    std::string golden;
    ListingInput input;
  };
  // The inputs are filled by position: keywords, language, tone, app name, store. A reordering of
  // ListingInput's members would change what these rows mean.
  const std::vector<Case> cases = {
      // Brand paragraph between empty lines, App Store subtitle of 30, casual tone, keywords
      // and brand name with braces and quotes that must go in verbatim.
      {"listing_request.json",
       {{"Essensplaner", "Rezepte \"schnell\"", "Einkaufsliste {0}"},
        "de",
        "casual",
        "Mahlzeit {1} Pro",
        "app_store"}},
      // No keywords ("app" as the primary keyword, empty lists), no brand (two empty lines
      // before the limits), no store (80, tagline), a capitalised tone (professional sentence,
      // the tone itself shown as passed).
      {"listing_minimal_request.json", {{}, "en", "Playful", "", std::nullopt}},
      {"listing_google_play_request.json", {{"meal planner"}, "en", "playful", "", "google_play"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    // The reply's content doesn't matter here. It has to be a valid listing so that the call
    // succeeds and the loop goes on to the next case.
    ai_.push_content(kGoodReply);
    ASSERT_TRUE(run(c.input));
  }
  const auto calls = ai_.chat_calls();
  // Stops before the loop below if a call was lost or repeated, because requests and cases are
  // paired by index.
  ASSERT_EQ(calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Compares the raw body with the golden file as text, so key order, blanks and escaping count
    // as well as the values.
    EXPECT_EQ(calls[i].request.body, testing::golden(cases[i].golden)) << cases[i].golden;
    EXPECT_EQ(calls[i].request.path, "/v1/chat/completions");
  }
}

TEST_F(ListingTest, EveryStoreButGooglePlayGetsTheAppStoreSubtitle) {
  // The store is matched exactly: "Google_Play" with capitals is treated like an unknown store. An
  // empty string is still a store that was given, and gets the 30 character text, unlike an absent
  // one, which gets 80.
  for (std::string store : {"", "app_store", "amazon", "Google_Play"}) {
    ai_.push_content(kGoodReply);
    auto in = input();
    in.store = store;
    ASSERT_TRUE(run(in));
  }
  for (const auto& call : ai_.chat_calls()) {
    EXPECT_THAT(call.system(), HasSubstr("- subtitle: MAXIMUM 30 characters. App Store subtitle "
                                         "\u2014 a short catchy tagline. Work in"));
    // The closing checklist keeps 80 whatever the store.
    EXPECT_THAT(call.system(), HasSubstr("- subtitle must be <= 80 characters"));
  }
}

TEST_F(ListingTest, StartLineAndUsage) {
  ai_.push_content(kGoodReply, test::AiUsage{100, 50, 150});
  auto in = input({"a", "b", "c"});
  in.language = "ja";
  in.tone = "casual";
  in.app_name = "Mealy \"X\"";
  // Calls the operation directly because run() passes no database. database() opens it on first
  // use in the fixture's temporary folder, and usage_rows() then reads the same file.
  ASSERT_TRUE(generate_listing(config_, in, database(), options_));
  const auto start = logs_.find("Generating listing via AI");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->level, logging::Level::Info);
  EXPECT_EQ(start->field("language"), R"("ja")");
  // The log carries both the code as passed and the name looked up from it.
  EXPECT_EQ(start->field("lang_name"), R"("Japanese")");
  EXPECT_EQ(start->field("tone"), R"("casual")");
  EXPECT_EQ(start->field("keyword_count"), "3");
  // String fields are captured in quoted form with inner quotes escaped, while numbers such as
  // keyword_count appear bare.
  EXPECT_EQ(start->field("app_name"), R"("Mealy \"X\"")");
  EXPECT_THAT(usage_rows(), ElementsAre(testing::UsageRow{"listing", 100, 50, 150, "test-model"}));
}

// A failed chat call ends the operation: the error comes back without a prefix of the listing's
// own, and no parse warning or completion line follows.
TEST_F(ListingTest, ChatErrorsPassUnchanged) {
  ai_.push(FakeAiServer::error(401, "bad key"));
  auto result = run(input());
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI API returned 401 Unauthorized: "));
  EXPECT_THAT(op_logs(),
              ElementsAre("INFO Generating listing via AI", "ERROR AI API returned error"));
}

// ---- replies --------------------------------------------------------------------------

struct ReplyCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits and underscores.
  std::string name;
  std::string content;
  std::string outcome;
  std::vector<std::string> logs;  // after the start line
};

// Logged once the listing has been accepted. The incomplete cases below therefore expect no such
// line.
const std::string kDone = "INFO AI listing generation complete";

class ListingReplies : public ListingTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ListingReplies, ReadCleanAndCheck) {
  const auto& c = GetParam();
  ai_.push_content(c.content);
  // No keywords are passed, so a coverage warning can't appear among the lines that are compared
  // below.
  EXPECT_EQ(outcome(run(input({}))), c.outcome);
  auto lines = op_logs();
  // front() and erase() need at least one line. The start line is the same for all cases, so it is
  // checked here and left out of the table.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "INFO Generating listing via AI");
  lines.erase(lines.begin());
  // Compares the whole list, so an unexpected extra warning fails the case just as a missing one
  // does.
  EXPECT_EQ(lines, c.logs);
}

const std::string kLongStart = repeat("Plan your week. ", 40);  // 640 bytes

// The replies take three routes: parsed after cleaning, repaired when cut off, or picked apart by
// the regex fallback. The completeness check follows each of them, so a successful repair or
// extraction can still end in the incomplete error. In the short cut, the 26 stripped characters
// are what follows the comma after the subtitle: a blank, the 13 of the quoted key, a colon, a
// blank, the opening quote and the 9 of "Plan your". Where the fallback finds no closing quote,
// the final brace becomes part of the description.
INSTANTIATE_TEST_SUITE_P(
    Replies, ListingReplies,
    ::testing::Values(
        ReplyCase{
            "clean",
            kGoodReply,
            R"(ok:{"description":"Plan meals.","subtitle":"Plan meals fast","title":"Meal Planner Pro"})",
            {kDone}},
        ReplyCase{
            "json_fence",
            "```json\n" + kGoodReply + "\n```",
            R"(ok:{"description":"Plan meals.","subtitle":"Plan meals fast","title":"Meal Planner Pro"})",
            {kDone}},
        // Raw line breaks inside strings become blanks; a trailing comma goes.
        ReplyCase{"raw_line_breaks",
                  "{\"title\": \"Meal\nPlanner\", \"subtitle\": \"Fast\", \"description\": "
                  "\"Line 1\nLine 2\",}",
                  R"(ok:{"description":"Line 1 Line 2","subtitle":"Fast","title":"Meal Planner"})",
                  {kDone}},
        // Further members of the model's object stay as they came.
        ReplyCase{"extra_members",
                  R"({"title": "T", "subtitle": "S", "description": "D", "notes": {"n": [1]}})",
                  R"(ok:{"description":"D","notes":{"n":[1]},"subtitle":"S","title":"T"})",
                  {kDone}},
        // Cut inside a description that runs past the repair's 500-byte reach: the open
        // string is closed and the description kept as far as it came.
        ReplyCase{"cut_in_long_description",
                  R"({"title": "Meal Planner", "subtitle": "Plan fast", "description": ")" +
                      kLongStart + "and sh",
                  "ok:{\"description\":\"" + kLongStart +
                      "and sh\",\"subtitle\":\"Plan fast\",\"title\":\"Meal Planner\"}",
                  {"WARN Repaired truncated JSON object by closing open string (stripped 0 chars)",
                   "WARN Repaired truncated listing JSON from AI", kDone}},
        // Cut inside a short description: the repair cuts back to the subtitle, and the
        // listing is incomplete.
        ReplyCase{"cut_in_short_description",
                  R"({"title": "Meal Planner", "subtitle": "Plan fast", "description": "Plan your)",
                  kIncomplete,
                  {"WARN Repaired truncated JSON object (stripped 26 chars from end)",
                   "WARN Repaired truncated listing JSON from AI"}},
        // Ends with "}" but a comma is missing: no repair; the members are picked out of the
        // text verbatim, escape sequences and all.
        ReplyCase{
            "missing_comma",
            R"({"title": "Meal \"Pro\"" "subtitle" :
 "Plan fast", "description": "Line 1\nLine 2"})",
            R"(ok:{"description":"Line 1\\nLine 2","subtitle":"Plan fast","title":"Meal \\\"Pro\\\""})",
            {"WARN JSON parse failed, attempting regex extraction",
             "WARN Extracted listing fields via regex fallback", kDone}},
        // A value cut off without its closing quote runs to the end of the text.
        ReplyCase{"fallback_value_to_end",
                  R"({"title": "T" "subtitle": "S", "description": "runs to the end})",
                  R"(ok:{"description":"runs to the end}","subtitle":"S","title":"T"})",
                  {"WARN JSON parse failed, attempting regex extraction",
                   "WARN Extracted listing fields via regex fallback", kDone}},
        ReplyCase{"fallback_finds_two",
                  R"({"title": "T" "subtitle": "S" "about": "D"})",
                  kIncomplete,
                  {"WARN JSON parse failed, attempting regex extraction",
                   "WARN Extracted listing fields via regex fallback"}},
        ReplyCase{"empty_description", listing_reply("T", "S", ""), kIncomplete, {}},
        ReplyCase{"number_description",
                  R"({"title": "T", "subtitle": "S", "description": 4})",
                  kIncomplete,
                  {}},
        ReplyCase{"no_description", R"({"title": "T", "subtitle": "S"})", kIncomplete, {}},
        ReplyCase{"not_an_object", R"(["T", "S", "D"])", kIncomplete, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ListingTest, UnreadableReplyNamesParserErrorAndRawText) {
  // Plain prose in a fence: neither the parser nor the fallback can get a field out of it, so both
  // give up and the error is final.
  const std::string content = "```json\nSorry, I can't \"help\" with that.\n```";
  ai_.push_content(content);
  // What is left once the fence is gone. The error and the log quote this text, not the reply as
  // received.
  const std::string raw = "Sorry, I can't \"help\" with that.";
  // Taken from the parser itself, so the test holds whatever wording the parser uses for its
  // errors.
  const std::string parse_error = json::parse(raw).error();
  EXPECT_EQ(outcome(run(input())),
            "err:Failed to parse listing JSON: " + parse_error + "\nRaw: " + raw);
  // The warning announces the fallback, and the error follows when that finds nothing. The error
  // line is therefore the last one.
  EXPECT_THAT(op_logs(), ElementsAre("INFO Generating listing via AI",
                                     "WARN JSON parse failed, attempting regex extraction",
                                     "ERROR Failed to parse listing JSON"));
  const auto error = logs_.find("Failed to parse listing JSON");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->field("error"), parse_error);
  EXPECT_EQ(error->field("raw"), R"("Sorry, I can't \"help\" with that.")");
  const auto warn = logs_.find("JSON parse failed, attempting regex extraction");
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->field("error"), parse_error);
}

TEST_F(ListingTest, FallbackLogNamesTheFieldsFound) {
  // The comma after the subtitle is missing, which forces the fallback. The subtitle comes first
  // here while the log below names the title first, so the log's order is fixed and doesn't follow
  // the reply.
  ai_.push_content(R"({"subtitle": "S" "title": "T", "description": "D")"
                   "\n}");
  ASSERT_TRUE(run(input()));
  const auto found = logs_.find("Extracted listing fields via regex fallback");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->field("fields"), R"(["title", "subtitle", "description"])");
}

// ---- checks on the texts ---------------------------------------------------------------

TEST_F(ListingTest, LengthWarningsCountCharactersAndChangeNothing) {
  struct Case {
    std::string title, subtitle, description;
    std::optional<std::string> store;
    std::vector<std::string> warnings;
  };
  // The warning thresholds are 30, 80 and 4000 characters. The second row sits exactly on all
  // three and stays silent, while 31, 81 and 4001 warn. Twenty characters of three bytes are 60
  // bytes, which would exceed the title's 30 if bytes were counted.
  const std::vector<Case> cases = {
      {repeat("a", 31), "S", "D", "app_store", {"Generated title exceeds character limit"}},
      {repeat("a", 30), repeat("b", 80), repeat("c", 4000), std::nullopt, {}},
      // 50 characters are over the App Store's prompt limit of 30 but not over the warning
      // threshold of 80.
      {"T", repeat("b", 50), "D", "app_store", {}},
      // 20 characters of three bytes each.
      {repeat("\u732E", 20), "S", "D", std::nullopt, {}},
      {"T",
       repeat("\u00FC", 81),
       repeat("c", 4001),
       "google_play",
       {"Generated subtitle exceeds character limit",
        "Generated description exceeds character limit"}},
  };
  for (const auto& c : cases) {
    // Gives each case its own warnings, and leaves just the last case's events for the field
    // checks after the loop.
    logs_.clear();
    ai_.push_content(listing_reply(c.title, c.subtitle, c.description));
    // The missing keyword line is a warning too and would end up in the list compared below, so no
    // keywords are passed.
    auto in = input({});
    in.store = c.store;
    auto result = run(in);
    ASSERT_TRUE(result) << result.error();
    // An overlong text is reported but not shortened: the result must equal what the model sent.
    EXPECT_EQ((*result)["title"], c.title);
    EXPECT_EQ((*result)["subtitle"], c.subtitle);
    EXPECT_EQ((*result)["description"], c.description);
    std::vector<std::string> warnings;
    for (const auto& e : logs_.events_of("kavrel::ai")) {
      if (e.level == logging::Level::Warn) warnings.push_back(e.message);
    }
    EXPECT_EQ(warnings, c.warnings) << c.title;
  }
  const auto warn = logs_.find("Generated subtitle exceeds character limit");
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->field("len"), "81");
  EXPECT_EQ(warn->field("max"), "80");
  const auto done = logs_.find("AI listing generation complete");
  ASSERT_TRUE(done);
  // These numbers belong to the last case: a title of 1 character, a subtitle of 81 and a
  // description of 4001. The subtitle would be 162 if bytes were counted.
  EXPECT_EQ(done->field("title_len"), "1");
  EXPECT_EQ(done->field("subtitle_len"), "81");
  EXPECT_EQ(done->field("description_len"), "4001");
  // Without keywords the coverage is zero of zero, and no warning is due.
  EXPECT_EQ(done->field("keyword_coverage"), "0/0");
}

TEST_F(ListingTest, KeywordCoverageIsACaseBlindSubstringCheck) {
  ai_.push_content(
      listing_reply("Meal Planner \u00DCBER", "Weekly planner", "Shop once. **Save** time."));
  auto result =
      run(input({"meal planner", "plan", "budget", "", "\u00FCber", "**save**", "Grocery List"}));
  ASSERT_TRUE(result);
  const auto missing = logs_.find("Generated listing is missing some target keywords");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->level, logging::Level::Warn);
  EXPECT_EQ(missing->field("missing_count"), "2");
  EXPECT_EQ(missing->field("total"), "7");
  // Missing keywords are listed in the caller's spelling and order, not in the lower case form
  // used for matching.
  EXPECT_EQ(missing->field("missing_keywords"), R"(["budget", "Grocery List"])");
  const auto done = logs_.find("AI listing generation complete");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field("keyword_coverage"), "5/7");
  // The check saw the asterisks; the result no longer has them.
  EXPECT_EQ((*result)["description"], "Shop once. Save time.");
}

TEST_F(ListingTest, MarkdownIsStrippedFromTheThreeTextsOnly) {
  ai_.push_content(
      R"({"title": "## Meal Planner", "subtitle": "Plan __fast__", )"
      R"("description": "See [our site](https://x.test) **now**", "notes": "**kept**"})");
  auto result = run(input({}));
  ASSERT_TRUE(result);
  EXPECT_EQ(
      outcome(result),
      R"(ok:{"description":"See our site now","notes":"**kept**","subtitle":"Plan fast","title":"Meal Planner"})");
  // One event is logged for each field that was changed. Its order follows title, subtitle,
  // description, and the extra member "notes" causes none.
  std::vector<std::string> stripped;
  for (const auto& e : logs_.events_of("kavrel::ai")) {
    if (e.message == "Stripped markdown formatting from AI-generated listing field") {
      stripped.push_back(*e.field("field"));
    }
  }
  EXPECT_THAT(stripped, ElementsAre(R"("title")", R"("subtitle")", R"("description")"));
  // Lengths are those of the texts as the model wrote them.
  const auto done = logs_.find("AI listing generation complete");
  ASSERT_TRUE(done);
  // "## Meal Planner" has 15 characters; the returned "Meal Planner" has 12. The length limits are
  // thus measured before the Markdown goes.
  EXPECT_EQ(done->field("title_len"), "15");
}

TEST_F(ListingTest, NoMissingKeywordLineWhenAllArePresent) {
  ai_.push_content(kGoodReply);
  // "Meal Planner" is in the title and "FAST" matches "fast" in the subtitle, so keywords may be
  // spread over different fields.
  ASSERT_TRUE(run(input({"Meal Planner", "FAST"})));
  EXPECT_THAT(op_logs(),
              Not(::testing::Contains("WARN Generated listing is missing some target keywords")));
}

}  // namespace
}  // namespace kavrel::ai
