/*
 * Drives translate_keywords with queued model replies and checks what it sends, what it returns
 * and what it logs. Each test queues its reply first, since the call under test uses it up, then
 * goes through TranslateTest::run, which supplies three fixed keywords and German unless told
 * otherwise. The request tests read the recorded call back. The reply tests feed one table of
 * contents through a parameterized test that compares the flattened outcome and the exact log
 * lines. The last tests look at single log fields, at the shift a gap causes and at an error
 * reply.
 */
#include "ai/translate_keywords.h"

#include "ai_scan_ops/scan_ops_test.h"

namespace kavrel::ai {
namespace {

using ::testing::HasSubstr;
using testing::outcome;

// Three distinct sources, so an expected result shows which slots were padded: a source keyword
// that turns up in the outcome stands where no translation was found for it.
const std::vector<std::string> kKeywords = {"meal planner", "recipe app", "grocery list"};

class TranslateTest : public testing::ScanOpsTest {
 protected:
  // A brace list or an empty pair of braces passed here is a real argument; the default keywords
  // are used only when the argument is left out.
  std::expected<std::vector<std::string>, std::string> run(
      const std::vector<std::string>& keywords = kKeywords, std::string_view language = "de") {
    // The null pointer stands where the usage test passes its database, so these tests run without
    // one.
    return translate_keywords(config_, keywords, language, nullptr, options_);
  }
};

// The whole body is compared as text with the golden file, so a change in wording, key order or
// escaping shows up here and means updating that file too.
TEST_F(TranslateTest, RequestBodyIsExact) {
  ai_.push_content(R"(["献立プランナー", "レシピアプリ", "買い物リスト"])");
  // The quotes inside the second keyword make the request show how a keyword is escaped within the
  // prompt, itself a JSON string. The result joins the translations with a bar after "ok:".
  EXPECT_EQ(outcome(run({"meal planner", "recipe \"app\"", "grocery list"}, "ja")),
            "ok:献立プランナー|レシピアプリ|買い物リスト");
  EXPECT_EQ(only_call().request.body, testing::golden("translate_request.json"));
}

// A code with no known language name is used as the name as well, which is why pt-BR appears twice
// in the first phrase, where "de" would give German as the name.
TEST_F(TranslateTest, UnknownCodeIsItsOwnName) {
  ai_.push_content(R"(["a", "b", "c"])");
  // The reply has as many entries as there are keywords. The translations themselves don't matter
  // here, only the prompt does.
  ASSERT_TRUE(run(kKeywords, "pt-BR"));
  const auto call = only_call();
  EXPECT_THAT(call.system(), HasSubstr("into pt-BR (language code: pt-BR)"));
  EXPECT_THAT(call.system(), HasSubstr("native pt-BR-speaking user"));
  EXPECT_THAT(call.user(), ::testing::StartsWith("Translate these keywords to pt-BR:\n"));
}

// No keywords is not an error and doesn't short-circuit: the request goes out with an empty list,
// and an empty reply gives an empty success.
TEST_F(TranslateTest, EmptyListIsStillSent) {
  ai_.push_content("[]");
  EXPECT_EQ(outcome(run({})), "ok:");
  EXPECT_EQ(only_call().user(), "Translate these keywords to German:\n[]");
}

// One reply and everything expected from it. The name becomes part of the test's name, so it must
// be unique and hold only letters, digits and underscores.
struct ReplyCase {
  std::string name;
  std::string content;
  std::string outcome;
  std::vector<std::string> logs;  // the operation's lines after the start line
};

// The lines that close every successful run; the failing cases in the table don't have them.
const std::vector<std::string> kDone = {"INFO Translation complete", "DEBUG Translated keywords"};
// This also comes for well-formed JSON that is not a plain array of strings, such as an object
// keyed by source, so it doesn't by itself mean broken JSON.
const std::string kParseFailed = "WARN JSON parse failed, trying fallbacks";
// Logged when the number of translations found differs from the number of keywords, for too many
// as well as too few. The run still succeeds.
const std::string kMismatch = "WARN Translation count mismatch, padding/truncating";
const std::string kRecovered = "INFO Recovered translations from truncated JSON";
const std::string kTextList = "WARN Fell back to text list parsing for translations";
// Goes with replies that name their sources. A gap then pads the missing keyword's own slot, not
// the last one.
const std::string kAligned = "INFO Aligned translations by source keyword";

// Takes its list by value, so the caller's lines stay as they are, and puts the closing lines last
// because the comparison depends on order.
std::vector<std::string> with_done(std::vector<std::string> lines) {
  lines.insert(lines.end(), kDone.begin(), kDone.end());
  return lines;
}

class TranslateReplies : public TranslateTest, public ::testing::WithParamInterface<ReplyCase> {};

// The start line is the same for each case, so it is checked once here and removed; the table
// lists only what follows it.
TEST_P(TranslateReplies, ReadAndAlign) {
  const auto& c = GetParam();
  ai_.push_content(c.content);
  EXPECT_EQ(outcome(run()), c.outcome);
  auto lines = op_logs();
  // Stops the test here, since front and erase on an empty list would be undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "INFO Translating keywords via AI");
  lines.erase(lines.begin());
  EXPECT_EQ(lines, c.logs);
}

// The cases go from a clean array through wrong counts, cut-off and plain-text replies to keyed
// ones. For example, "cut_off" has two closed strings and an open third: the two are kept, the
// third slot gets "grocery list", and the logs show the failed parse, the recovery and the
// mismatch in that order. An empty reply, or one with nothing inside its fences, is an error and
// is not padded.
INSTANTIATE_TEST_SUITE_P(
    Replies, TranslateReplies,
    ::testing::Values(
        ReplyCase{"clean", R"(["Essensplaner", "Rezept-App", "Einkaufsliste"])",
                  "ok:Essensplaner|Rezept-App|Einkaufsliste", kDone},
        ReplyCase{"json_fence",
                  "```json\n[\"Essensplaner\", \"Rezept-App\", \"Einkaufsliste\"]\n```",
                  "ok:Essensplaner|Rezept-App|Einkaufsliste", kDone},
        // Taken as they come: no trimming, no script check, no de-duplication.
        ReplyCase{"as_written", R"([" Essensplaner", "recipe app", "recipe app"])",
                  "ok: Essensplaner|recipe app|recipe app", kDone},
        ReplyCase{"too_few_padded_from_sources", R"(["Essensplaner", "Rezept-App"])",
                  "ok:Essensplaner|Rezept-App|grocery list", with_done({kMismatch})},
        ReplyCase{"too_many_cut", R"(["a", "b", "c", "d"])", "ok:a|b|c", with_done({kMismatch})},
        ReplyCase{"empty_array", "[]", "ok:meal planner|recipe app|grocery list",
                  with_done({kMismatch})},
        ReplyCase{"cut_off", R"(["Essensplaner", "Rezept-App", "Einkaufs)",
                  "ok:Essensplaner|Rezept-App|grocery list",
                  with_done({kParseFailed, kRecovered, kMismatch})},
        ReplyCase{"numbered_lines", "1. Essensplaner\n2. Rezept-App\n3. Einkaufsliste",
                  "ok:Essensplaner|Rezept-App|Einkaufsliste", with_done({kParseFailed, kTextList})},
        ReplyCase{"prose_lines", "Here you go:\nEssensplaner",
                  "ok:Here you go:|Essensplaner|grocery list",
                  with_done({kParseFailed, kTextList, kMismatch})},
        ReplyCase{"empty",
                  "",
                  "err:Failed to parse translations JSON: EOF while parsing a value at line 1 "
                  "column 0\nRaw content: ",
                  {kParseFailed, "ERROR Failed to parse translations JSON"}},
        ReplyCase{"only_fences",
                  "```json\n```",
                  "err:Failed to parse translations JSON: EOF while parsing a value at line 1 "
                  "column 0\nRaw content: ",
                  {kParseFailed, "ERROR Failed to parse translations JSON"}},
        // Replies that name the source keyword put each translation on its own keyword,
        // whatever order or gaps they have.
        ReplyCase{"keyed_object_with_gap",
                  R"({"recipe app": "Rezept-App", "grocery list": "Einkaufsliste"})",
                  "ok:meal planner|Rezept-App|Einkaufsliste",
                  with_done({kParseFailed, kAligned, kMismatch})},
        ReplyCase{
            "keyed_object_case_and_spaces",
            R"({" Meal Planner": "Essensplaner", "RECIPE APP": "Rezept-App", "grocery list": "Einkaufsliste"})",
            "ok:Essensplaner|Rezept-App|Einkaufsliste", with_done({kParseFailed, kAligned})},
        ReplyCase{
            "keyed_objects_array_with_gap",
            R"([{"keyword": "meal planner", "translation": "Essensplaner"}, {"translation": "Einkaufsliste", "source": "grocery list"}])",
            "ok:Essensplaner|recipe app|Einkaufsliste",
            with_done({kParseFailed, kAligned, kMismatch})},
        ReplyCase{
            "keyed_object_cut_off",
            R"({"meal planner": "Essensplaner", "grocery list": "Einkaufsliste", "recipe app": "Rez)",
            "ok:Essensplaner|recipe app|Einkaufsliste",
            {kParseFailed, "WARN Repaired truncated JSON object (stripped 19 chars from end)",
             kAligned, kMismatch, kDone[0], kDone[1]}}),
    [](const auto& info) { return info.param.name; });

// One translation for three keywords reaches the start, mismatch and closing lines in a single
// run. The mismatch has 3 expected and 1 got, while the final count is 3 again because padding
// comes first.
TEST_F(TranslateTest, LogFields) {
  ai_.push_content(R"(["Essensplaner"])");
  ASSERT_TRUE(run());
  const auto start = logs_.find("Translating keywords via AI");
  ASSERT_TRUE(start);
  // Text fields are recorded with their quotes, numbers without, hence the raw strings here and
  // the bare "3" below.
  EXPECT_EQ(start->field("target_language"), R"("de")");
  EXPECT_EQ(start->field("lang_name"), R"("German")");
  EXPECT_EQ(start->field("count"), "3");
  const auto mismatch = logs_.find("Translation count mismatch, padding/truncating");
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->field("expected"), "3");
  EXPECT_EQ(mismatch->field("got"), "1");
  const auto done = logs_.find("Translation complete");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field("count"), "3");
  const auto list = logs_.find("Translated keywords");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->field("translations"), R"(["Essensplaner", "recipe app", "grocery list"])");
}

// Covers both ends of the fallbacks in turn: a cut-off reply that is rescued and an empty one that
// is not.
TEST_F(TranslateTest, FallbackLogFields) {
  ai_.push_content(R"(["Essensplaner", "Rez)");
  ASSERT_TRUE(run());
  const auto failed = logs_.find("JSON parse failed, trying fallbacks");
  ASSERT_TRUE(failed);
  // The column is the length of the reply: 15 characters up to the first closing quote, a comma
  // and a space make 17, and the open "Rez" adds 4, giving 21.
  EXPECT_EQ(failed->field("error"), "EOF while parsing a string at line 1 column 21");
  EXPECT_EQ(failed->field("target_language"), R"("de")");
  const auto recovered = logs_.find("Recovered translations from truncated JSON");
  ASSERT_TRUE(recovered);
  // Only the closed string counts; the unfinished "Rez" is dropped, not returned as a translation.
  EXPECT_EQ(recovered->field("recovered"), "1");

  // Drops the first run's events so that the lookups below can only find those of the second.
  logs_.clear();
  ai_.push_content("");
  ASSERT_FALSE(run());
  const auto error = logs_.find("Failed to parse translations JSON");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->field("raw"), R"("")");
  EXPECT_EQ(error->field("target_language"), R"("de")");
}

// A positional reply that skipped a keyword in the middle can't be told from one that
// skipped the last: only the counts are compared.
TEST_F(TranslateTest, PositionalGapShiftsLaterTranslations) {
  // The second entry is meant for "grocery list" but lands on "recipe app", and the last slot is
  // then padded with its own source.
  ai_.push_content(R"(["Essensplaner", "Einkaufsliste"])");
  EXPECT_EQ(outcome(run()), "ok:Essensplaner|Einkaufsliste|grocery list");
}

// A failed request comes back with the chat layer's text at the very start, with no prefix from
// the translation. The rest of the message is left open.
TEST_F(TranslateTest, ChatErrorsPassUnchanged) {
  ai_.push(test::FakeAiServer::error(400, "bad"));
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("AI API returned 400 Bad Request: "));
}

}  // namespace
}  // namespace kavrel::ai
