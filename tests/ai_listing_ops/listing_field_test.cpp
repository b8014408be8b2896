/*
 * Checks the translation of single listing fields and the generation of single fields, one chat
 * call at a time, against queued replies. The field name drives the request: it picks the label,
 * limit, temperature, token limit and prompt kind, and the same limit is applied again to the
 * reply. translate_listing_field returns errors to its caller, whereas
 * translate_listing_field_or_source and generate_listing_field turn a failure into a warning and a
 * usable pair. Because runs are sequential, replies are used in the order queued and call i
 * belongs to case i.
 */
#include "ai/listing_field.h"

#include "ai_listing_ops/listing_ops_test.h"
#include "json/json.h"

namespace kavrel::ai {
namespace {

using test::FakeAiServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::outcome;
using testing::repeat;

class ListingFieldTest : public testing::ListingOpsTest {
 protected:
  std::expected<std::string, std::string> run(FieldTranslationInput in) {
    return translate_listing_field(config_, in, nullptr, options_);
  }
  // The default context is not empty, so a test that leaves it out still has a description that
  // short fields show to the model.
  static FieldTranslationInput input(std::string field, std::string source = "Plan meals fast",
                                     std::string language = "de", std::string store = "app_store",
                                     std::string context = "Plan your week.") {
    return {std::move(field), std::move(source), std::move(language), std::move(store),
            std::move(context)};
  }
};

TEST_F(ListingFieldTest, BlankSourceGivesEmptyTextWithoutACall) {
  // The result is an empty text, not the blanks that were passed in. This is decided before the
  // start line is logged, so neither a request nor a log line appears.
  EXPECT_EQ(outcome(run(input("subtitle", " \n\t \r\n"))), "ok:");
  EXPECT_EQ(outcome(run(input("description", ""))), "ok:");
  EXPECT_EQ(ai_.chat_count(), 0u);
  EXPECT_TRUE(op_logs().empty());
}

TEST_F(ListingFieldTest, RequestBodiesAreExact) {
  struct Case {
    std::string golden;
    FieldTranslationInput input;
  };
  const std::vector<Case> cases = {
      // Short kind: the source text exactly as passed (not trimmed), the context after it.
      {"translate_subtitle_request.json", input("subtitle", "  Plan meals \"fast\"\n", "de",
                                                "app_store", "Plan your week.\nShop once.")},
      // Long kind with the keywords rule; the context is not shown.
      {"translate_keywords_request.json",
       input("keywords", "meal,planner,recipes", "ja", "app_store", "ignored context")},
      // No limit sentence, no context.
      {"translate_description_request.json",
       input("description", "Line one.\n\n- bullet", "de", "google_play", "ctx")},
  };
  // A single queued "ok" per run is enough, as these cases look at the requests and not at the
  // translations.
  for (const auto& c : cases) {
    ai_.push_content("ok");
    ASSERT_TRUE(run(c.input));
  }
  const auto calls = ai_.chat_calls();
  // A size mismatch stops the test here, before calls is indexed by case number.
  ASSERT_EQ(calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(calls[i].request.body, testing::golden(cases[i].golden)) << cases[i].golden;
  }
}

TEST_F(ListingFieldTest, FieldTable) {
  struct Case {
    FieldTranslationInput input;
    std::string label;
    std::string limit_sentence;  // "" for none
    std::string temperature;
    unsigned max_tokens;
    // Marks the fields that use the short-form system message, show the description as context and
    // run at temperature 0.5. The longer kind does none of these.
    bool short_kind;
  };
  // Store and field names are matched exactly. "Google_Play" therefore gets the App Store label,
  // and "Subtitle" falls to the same row as the unknown "notes": label "text", no limit and 2000
  // tokens.
  const std::vector<Case> cases = {
      {input("app_name", "Mealy", "de", "google_play"), "Google Play app title",
       " Keep it under 30 characters.", "0.5", 500, true},
      {input("app_name", "Mealy", "de", "app_store"), "App Store app name",
       " Keep it under 30 characters.", "0.5", 500, true},
      {input("app_name", "Mealy", "de", "Google_Play"), "App Store app name",
       " Keep it under 30 characters.", "0.5", 500, true},
      {input("subtitle"), "App Store subtitle \u2014 a short catchy tagline",
       " Keep it under 30 characters.", "0.5", 500, true},
      {input("short_description"), "Google Play short description", " Keep it under 80 characters.",
       "0.5", 500, true},
      {input("keywords"), "App Store keyword field (comma-separated, no spaces after commas)",
       " Keep it under 100 characters.", "0.3", 500, false},
      {input("promotional_text"), "App Store promotional text", " Keep it under 170 characters.",
       "0.3", 1000, false},
      {input("description"), "full app description", "", "0.3", 4000, false},
      {input("whats_new"), "release notes (What's New)", "", "0.3", 4000, false},
      {input("notes"), "text", "", "0.3", 2000, false},
      {input("Subtitle"), "text", "", "0.3", 2000, false},
  };
  for (const auto& c : cases) {
    ai_.push_content("ok");
    ASSERT_TRUE(run(c.input));
  }
  const auto calls = ai_.chat_calls();
  ASSERT_EQ(calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.input.field + " " + c.input.target_store);
    // An extra sentence for keywords alone, placed after the limit sentence.
    const std::string rule =
        c.input.field == "keywords"
            ? " Maintain the comma-separated format with NO spaces after commas."
            : "";
    // The match runs through the blank line, so no further sentence can slip in before the source
    // text. The code "de" is written out as "German".
    EXPECT_THAT(calls[i].user(),
                ::testing::StartsWith("Localize this " + c.label +
                                      " to German. It must sound natural and fluent, not like a "
                                      "translation." +
                                      c.limit_sentence + rule + "\n\n"));
    // Compared as printed text, because a 32-bit 0.3 widened to double would print as
    // 0.30000001192092896 instead of 0.3.
    EXPECT_EQ(json::to_compact(calls[i].body["temperature"]), c.temperature);
    EXPECT_EQ(calls[i].body["max_tokens"], c.max_tokens);
    EXPECT_EQ(calls[i].system().find("specializing in short-form copy") != std::string::npos,
              c.short_kind);
    // Only the short kind sees the description context.
    EXPECT_EQ(calls[i].user().find("For context, this is the app's full description") !=
                  std::string::npos,
              c.short_kind);
  }
}

TEST_F(ListingFieldTest, EmptyContextAddsNoParagraph) {
  ai_.push_content("ok");
  ASSERT_TRUE(run(input("subtitle", "Plan meals fast", "fr", "app_store", "")));
  // The source must be the very end of the message, so an empty context leaves no stray heading or
  // blank line behind it.
  EXPECT_THAT(only_call().user(), ::testing::EndsWith("\n\nPlan meals fast"));
}

TEST_F(ListingFieldTest, RepliesAreCleanedAndCut) {
  struct Case {
    std::string name;
    std::string field;
    std::string content;
    std::string want;
  };
  // In "keywords_130" nine repeats of 11 characters make 99 and the 100th is an "m". The last
  // comma is character 99, so 98 remain. In "promotional_171" character 170 is itself a blank,
  // which leaves 169. In "quoted_heading" the outer quotes have to go first, as the heading mark
  // reaches the start of its line only then. Even texts without a limit are trimmed, so the
  // description loses its final blank.
  const std::vector<Case> cases = {
      // 130 characters of keywords: the first 100, cut before the last comma within them;
      // blanks after commas stay.
      {"keywords_130", "keywords", repeat("meal, plan,", 11) + repeat("x", 9),
       repeat("meal, plan,", 8) + "meal, plan"},
      {"keywords_100", "keywords", repeat("abcd,", 19) + "abcde", repeat("abcd,", 19) + "abcde"},
      // 31 characters with blanks: the first 30, cut before the last blank within them.
      {"subtitle_31", "subtitle", "Plan your meals in a few taps!!", "Plan your meals in a few"},
      {"subtitle_30", "subtitle", "Plan your meals in a few taps!",
       "Plan your meals in a few taps!"},
      {"subtitle_over", "subtitle", "Plan your meals in just a few taps",
       "Plan your meals in just a few"},
      {"app_name_no_blank", "app_name", repeat("\u00DF", 35), repeat("\u00DF", 30)},
      {"short_description_80", "short_description", repeat("a", 79) + " b", repeat("a", 79)},
      {"promotional_171", "promotional_text", repeat("word ", 34) + "x",
       repeat("word ", 33) + "word"},
      {"quotes_and_markdown", "subtitle", "\"**Essen** planen\"\n", "Essen planen"},
      {"quoted_heading", "description", "\"## Neu\nMehr [Rezepte](https://x.test)\"",
       "Neu\nMehr Rezepte"},
      {"description_never_cut", "description", repeat("Satz. ", 1000),
       repeat("Satz. ", 999) + "Satz."},
      {"unknown_never_cut", "notes", repeat("n", 3000), repeat("n", 3000)},
  };
  for (const auto& c : cases) {
    ai_.push_content(c.content);
    EXPECT_EQ(outcome(run(input(c.field))), "ok:" + c.want) << c.name;
  }
}

TEST_F(ListingFieldTest, LogsUsageAndErrors) {
  ai_.push_content("Essen planen", test::AiUsage{7, 3, 10});
  auto in = input("subtitle");
  ASSERT_TRUE(translate_listing_field(config_, in, database(), options_));
  // The operation name is "translate_" followed by the field name. It also opens the retry message
  // below.
  EXPECT_THAT(usage_rows(),
              ElementsAre(testing::UsageRow{"translate_subtitle", 7, 3, 10, "test-model"}));
  const auto start = logs_.find("Translating listing field");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->level, logging::Level::Info);
  EXPECT_EQ(start->field("field"), R"("subtitle")");
  EXPECT_EQ(start->field("target"), R"("de")");

  // One busy reply for each of the three tries the message speaks of. The body is not JSON and is
  // quoted in the error as it came.
  ai_.push(test::Reply::json("busy", 503));
  ai_.push(test::Reply::json("busy", 503));
  ai_.push(test::Reply::json("busy", 503));
  EXPECT_EQ(outcome(run(input("keywords"))),
            "err:translate_keywords failed after 3 retries: Server error 503 Service "
            "Unavailable: busy");
}

TEST_F(ListingFieldTest, ExpansionWrapperKeepsTheSourceOnFailure) {
  // A single reply is enough here, because a 401 is reported at once and not tried again.
  ai_.push(FakeAiServer::error(401, "bad key"));
  const auto in = input("promotional_text", "  Plan meals \"fast\"  ");
  const auto [field, text] = translate_listing_field_or_source(config_, in, nullptr, options_);
  EXPECT_EQ(field, "promotional_text");
  // The source comes back exactly as passed, outer blanks and quotes included; the cleaning
  // applied to replies does not touch it.
  EXPECT_EQ(text, "  Plan meals \"fast\"  ");
  const auto warn = logs_.find("Failed to translate field, using source");
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->level, logging::Level::Warn);
  EXPECT_EQ(warn->field("field"), R"("promotional_text")");
  EXPECT_THAT(*warn->field("error"), ::testing::StartsWith("AI API returned 401 Unauthorized: "));

  ai_.push_content("\"Essen planen\"");
  // The extra parentheses are needed: without them the preprocessor would take the commas inside
  // the pair as separate macro arguments.
  EXPECT_EQ(translate_listing_field_or_source(config_, input("subtitle"), nullptr, options_),
            (std::pair<std::string, std::string>{"subtitle", "Essen planen"}));
}

TEST_F(ListingFieldTest, GenerateListingFieldNeverFails) {
  // The caller builds the whole request, so the field name passed below serves as operation name,
  // log field and first half of the pair, and does not alter what is sent.
  const auto request = make_chat_request(config_, "sys", "user", 0.7f, 1000);
  ai_.push_content("\"Best meal app\"\n");
  EXPECT_EQ(generate_listing_field("promotional_text", request, config_, database(), options_),
            (std::pair<std::string, std::string>{"promotional_text", "Best meal app"}));
  // As with 503, a 500 is tried three times, so three replies are queued. The fallback is an empty
  // text, as there is no source to return.
  ai_.push(FakeAiServer::error(500, "down"));
  ai_.push(FakeAiServer::error(500, "down"));
  ai_.push(FakeAiServer::error(500, "down"));
  EXPECT_EQ(generate_listing_field("keywords", request, config_, nullptr, options_),
            (std::pair<std::string, std::string>{"keywords", ""}));
  const auto warn = logs_.find("Failed to generate field, using empty");
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->field("field"), R"("keywords")");
  // The operation here is the bare field name, without the "translate_" that translation puts
  // before it.
  EXPECT_THAT(*warn->field("error"),
              ::testing::StartsWith("keywords failed after 3 retries: Server error 500"));
  // One row, from the first call, which was the one given a database. A reply queued without usage
  // numbers counts as 10, 5 and 15.
  EXPECT_THAT(usage_rows(),
              ElementsAre(testing::UsageRow{"promotional_text", 10, 5, 15, "test-model"}));
  // The two wrappers have different warnings, and generation must not log the one that belongs to
  // translation.
  EXPECT_THAT(op_logs(), Not(::testing::Contains("WARN Failed to translate field, using source")));
}

}  // namespace
}  // namespace kavrel::ai
