// Headline rewrites and translations of slide texts, and slide templates, through the
// dispatcher against the scripted AI server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/screenshot_commands.h"
#include "commands_screenshots/screenshot_env.h"

namespace kavrel::commands::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The styled run covers the characters 0 to 3, the word "Old", so that the tests can follow its
// style into the new text.
constexpr std::string_view kSlides =
    R"([{"elements":[{"id":"h","type":"text","props":{"content":"Old words here",)"
    R"("styledRuns":[{"start":0,"end":3,"fill":"#ff0000","fontWeight":800}]}}]}])";

// The arguments of cmd_regenerate_screenshot_texts with `slides` as a JSON text.
std::string regenerate_args(std::string_view slides, std::string_view subtitle,
                            const std::string& ai_config) {
  json::Json args = json::Json::object();
  // The slides travel as a string inside the arguments. Broken slides therefore still make valid
  // arguments and reach the command's own check.
  args["slidesJson"] = slides;
  args["appName"] = "FitPro";
  args["subtitle"] = subtitle;
  args["keywords"] = {"fitness", "gym"};
  args["language"] = "en";
  // The AI settings, unlike the slides, are passed as an object, so their text is parsed first; it
  // must be valid JSON.
  args["aiConfig"] = *json::parse(ai_config);
  return json::to_compact(args);
}

TEST(ScreenshotAppContext, SubtitleOrKeywords) {
  // A subtitle wins over the keywords, which do not appear in the result.
  EXPECT_EQ(screenshot_app_context("FitPro", "Track workouts", {"x"}),
            "FitPro \u2014 Track workouts");
  // Without a subtitle the keywords stand alone, joined by a comma and a blank, and the app's name
  // is left out.
  EXPECT_EQ(screenshot_app_context("FitPro", "", {"fitness", "gym"}), "fitness, gym");
  EXPECT_EQ(screenshot_app_context("FitPro", "", {}), "");
  // Only an empty subtitle counts as missing. A single blank is used as it is, and so is an empty
  // name, which leaves just the dash with its blanks.
  EXPECT_EQ(screenshot_app_context("", " ", {"a"}), " \u2014  ");
}

TEST_F(ScreenshotCommands, RegenerateRepliesTheRewrittenSlidesAsOneString) {
  ai_.push_content("1. Track your **workouts** easily");
  const Answer answer = call("cmd_regenerate_screenshot_texts",
                             regenerate_args(kSlides, "Track workouts", ai_config()));
  // The number and the asterisks are gone, and the styled run moves to the word the model marked:
  // "Track your " has 11 characters and "workouts" 8, so it runs from 11 to 19. Fill and weight
  // come from the old run.
  EXPECT_EQ(string_reply(answer),
            R"([{"elements":[{"id":"h","props":{"content":"Track your workouts easily",)"
            R"("styledRuns":[{"end":19,"fill":"#ff0000","fontWeight":800,"start":11}]},)"
            R"("type":"text"}]}])");
  // The count is asserted first, because the next line reads the first call.
  ASSERT_EQ(ai_.chat_count(), 1u);
  EXPECT_THAT(ai_.chat_calls()[0].system(),
              HasSubstr("headlines for: FitPro \u2014 Track workouts"));
  // The model's tokens are counted in the window's database.
  auto usage = env_.database().get_ai_usage_summary(std::nullopt);
  ASSERT_TRUE(usage && usage->size() == 1u);
  EXPECT_EQ((*usage)[0].operation, "rewrite_screenshots");
}

TEST_F(ScreenshotCommands, RegenerateWithoutSubtitleDescribesTheAppByItsKeywords) {
  ai_.push_content("1. New");
  call("cmd_regenerate_screenshot_texts", regenerate_args(kSlides, "", ai_config()));
  ASSERT_EQ(ai_.chat_count(), 1u);
  // The line break after "gym" shows that nothing follows the keywords.
  EXPECT_THAT(ai_.chat_calls()[0].system(), HasSubstr("headlines for: fitness, gym\n"));
  EXPECT_THAT(ai_.chat_calls()[0].system(), ::testing::Not(HasSubstr("FitPro")));
}

TEST_F(ScreenshotCommands, RegenerateRefusesSlidesThatAreNoArray) {
  // The second text is valid JSON of the wrong type; the others do not parse.
  for (std::string_view slides : {"", "{\"elements\":[]}", "[{\"elements\":", "not json"}) {
    SCOPED_TRACE(slides);
    const Answer answer =
        call("cmd_regenerate_screenshot_texts", regenerate_args(slides, "", ai_config()));
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.text, StartsWith("Invalid slides JSON: "));
    // The prefix alone is not enough. The object case has no parser message to pass on, so the
    // command must give a reason of its own.
    EXPECT_GT(answer.text.size(), std::string_view("Invalid slides JSON: ").size());
  }
  // The slides are checked before the model is asked, so a refusal costs no tokens.
  EXPECT_EQ(ai_.chat_count(), 0u);
}

TEST_F(ScreenshotCommands, RegenerateHandsBackSlidesWithoutTextsAsTheyCame) {
  // A content of blanks only does not count as a text, nor does one under the key "text". The odd
  // spacing in the second case would be lost if the slides were parsed and written again, so the
  // reply must be the given string itself.
  for (std::string_view slides :
       {"[]", R"([ {"elements": [ {"id":"t","type":"text","props":{"content":" \t "}} ]} ])",
        R"([{"elements":[{"id":"t","type":"text","props":{"text":"older key"}}]}])"}) {
    EXPECT_EQ(string_reply(call("cmd_regenerate_screenshot_texts",
                                regenerate_args(slides, "", ai_config()))),
              slides);
  }
  EXPECT_EQ(ai_.chat_count(), 0u);
}

TEST_F(ScreenshotCommands, RegeneratePassesTheAiErrorOnUnchanged) {
  ai_.push(test::FakeAiServer::error(401, "Incorrect API key"));
  // The error holds the status and the server's whole body, with no prefix from the command.
  EXPECT_EQ(
      call("cmd_regenerate_screenshot_texts", regenerate_args(kSlides, "", ai_config())),
      (Answer{false, R"(AI API returned 401 Unauthorized: {"error":{"message":"Incorrect API key",)"
                     R"("type":"test_error","code":null}})"}));
}

TEST_F(ScreenshotCommands, RegenerateRefusesKeywordsThatAreNotTexts) {
  // Written by hand, since regenerate_args sends keywords that are texts. The slides "[]" would
  // succeed without the model, so the refusal can only come from the keywords.
  const std::string args = R"({"slidesJson":"[]","appName":"A","subtitle":"","keywords":[1],)"
                           R"("language":"en","aiConfig":)" +
                           ai_config() + "}";
  const Answer answer = call("cmd_regenerate_screenshot_texts", args);
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(
      answer.text,
      StartsWith("invalid args `keywords` for command `cmd_regenerate_screenshot_texts`: "));
}

TEST_F(ScreenshotCommands, TranslateRepliesThePairsTheModelGave) {
  // The reply is wrapped in a code fence, and one entry has a number as its id. That entry is
  // dropped without failing the others.
  ai_.push_content(R"(```json
[{"id":"h1","text":"Verfolge dein Training"},{"id":7,"text":"skipped"},{"id":"h2","text":"Ziele"}]
```)");
  const Answer answer = call("cmd_translate_screenshot_texts",
                             R"({"texts":[["h1","Track your training"],["h2","Goals"]],)"
                             R"("language":"de","aiConfig":)" +
                                 ai_config() + "}");
  EXPECT_EQ(answer, (Answer{true, R"([["h1","Verfolge dein Training"],["h2","Ziele"]])"}));
  ASSERT_EQ(ai_.chat_count(), 1u);
  // From here on `call` is the recorded request and hides the fixture's method of that name.
  const auto call = ai_.chat_calls()[0];
  // The model is asked for the language by its English name.
  EXPECT_THAT(call.system(), HasSubstr("screenshot text elements to German."));
  // The pairs go to the model as objects with an id and a text, so that it can return each
  // translation under its id.
  EXPECT_EQ(call.user(),
            R"([{"id":"h1","text":"Track your training"},{"id":"h2","text":"Goals"}])");
}

TEST_F(ScreenshotCommands, TranslateOfNothingAsksNothing) {
  EXPECT_EQ(call("cmd_translate_screenshot_texts",
                 R"({"texts":[],"language":"de","aiConfig":)" + ai_config() + "}"),
            (Answer{true, "[]"}));
  EXPECT_EQ(ai_.chat_count(), 0u);
}

TEST_F(ScreenshotCommands, TranslateRefusesPairsOfTheWrongShape) {
  // A pair must be an array of exactly two texts; these have too few, too many, a number, a bare
  // text, and an object in place of the list.
  for (std::string_view texts :
       {R"([["only"]])", R"([["a","b","c"]])", R"([["a",1]])", R"(["a"])", R"({"a":"b"})"}) {
    SCOPED_TRACE(texts);
    const Answer answer = call("cmd_translate_screenshot_texts",
                               R"({"texts":)" + std::string(texts) +
                                   R"(,"language":"de","aiConfig":)" + ai_config() + "}");
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.text,
                StartsWith("invalid args `texts` for command `cmd_translate_screenshot_texts`: "));
  }
  EXPECT_EQ(ai_.chat_count(), 0u);
}

TEST_F(ScreenshotCommands, TranslateFailsWithTheAiClientsText) {
  // The model answers normally here, so the failure comes from reading its reply and not from the
  // request.
  ai_.push_content("Sorry, no JSON today");
  const Answer answer =
      call("cmd_translate_screenshot_texts",
           R"({"texts":[["a","b"]],"language":"fr","aiConfig":)" + ai_config() + "}");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, StartsWith("Failed to parse translation JSON: "));
}

TEST_F(ScreenshotCommands, TemplateRepliesTheCleanedTemplateText) {
  ai_.push_content("```json\n{\"width\": 1290, \"elements\": []}\n```");
  const Answer answer = call("cmd_generate_screenshot_template",
                             R"({"prompt":"dark fitness","aiConfig":)" + ai_config() + "}");
  // Only the code fence is removed. The blanks inside the JSON stay, so the template is checked
  // but not written anew.
  EXPECT_EQ(string_reply(answer), R"({"width": 1290, "elements": []})");
  ASSERT_EQ(ai_.chat_count(), 1u);
  // The prompt goes to the model unchanged as the user's message.
  EXPECT_EQ(ai_.chat_calls()[0].user(), "dark fitness");
  auto usage = env_.database().get_ai_usage_summary(std::nullopt);
  ASSERT_TRUE(usage && usage->size() == 1u);
  EXPECT_EQ((*usage)[0].operation, "screenshot_template");
}

TEST_F(ScreenshotCommands, TemplateThatIsNotJsonIsRefusedAndNothingStored) {
  ai_.push_content("Here is a nice template: big title, blue background.");
  const Answer answer =
      call("cmd_generate_screenshot_template", R"({"prompt":"x","aiConfig":)" + ai_config() + "}");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, StartsWith("AI returned invalid JSON: "));
  // The command only replies with a template, so a refused one must leave no project in the
  // database.
  auto projects = env_.database().get_screenshot_projects();
  ASSERT_TRUE(projects);
  EXPECT_TRUE(projects->empty());
}

}  // namespace
}  // namespace kavrel::commands::testing
