/*
 * Turns an app idea into search keywords with a single chat operation and keeps no state between
 * calls. The language code is resolved to a name, both prompts are filled from it, and the request
 * goes through the retrying chat client, which also does the usage accounting. The reply text is
 * then read as a list and filtered by language. Trouble in reading the list is only logged; the
 * call fails when the chat fails or when the filter leaves nothing.
 */
#include "ai/brainstorm.h"

#include "ai/endpoint.h"
#include "ai/reply_cleaning.h"
#include "ai/reply_list.h"
#include "ai/template_fill.h"
#include "logging/log.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::debug_field;
using logging::field;

// Placeholders: language name, language code, language code ("{0}" repeats the name).
constexpr std::string_view kSystemPrompt =
    R"(You are an ASO (App Store Optimization) expert. Given an app description (which may be in ANY language), generate exactly 10 highly relevant keywords in {} ({}) that real native {0}-speaking users would type into the App Store or Google Play to find this type of app. CRITICAL: ALL keywords MUST be written in {0} ({}). Even if the input text is in a different language, you MUST output keywords in {0}. For example, if input is Japanese but target language is English, output English keywords like "meal planner", "recipe app", NOT Japanese words. NEVER output app names, brand names, or company names. Only generic search terms. Each keyword should be 2-5 words (or 2-10 characters for CJK languages). Return ONLY a JSON array of strings, no markdown, no explanation.)";

// Placeholders: language name, idea.
constexpr std::string_view kUserPrompt =
    "Generate 10 ASO keywords in {} for this app idea:\n\n{}\n\nREMINDER: Output keywords ONLY "
    "in {0}. Do NOT use any other language.";

}  // namespace

std::expected<std::vector<std::string>, std::string> brainstorm_keywords(
    std::string_view idea, std::string_view language, const AIConfig& config,
    db::Database* database, const ChatOptions& options) {
  const std::string lang_name = lang_code_to_name(language);
  LOG_INFO(kLogTarget, "Brainstorming keywords via AI", debug_field("prompt", idea),
           debug_field("language", language), debug_field("lang_name", lang_name),
           debug_field("model", config.model_name));

  // Argument order matters: the system prompt's two leading {} take the name and the code, each
  // {0} repeats the name, and the last plain {} takes the third argument, which is why the code is
  // passed twice. The user prompt takes the name, then the idea.
  const auto request =
      make_chat_request(config, fill_template(kSystemPrompt, {lang_name, language, language}),
                        fill_template(kUserPrompt, {lang_name, idea}), kBrainstormTemperature);
  auto content =
      chat_completion_with_retry(config, request, kBrainstormOperation, database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  const ReplyList reply = read_reply_list(*content);
  // A JSON error does not end the call, because items may still have come from a fallback. It only
  // marks that the strict reading failed.
  if (!reply.json_error.empty()) {
    LOG_WARN(kLogTarget, "AI brainstorm JSON parse failed, trying fallbacks",
             field("error", reply.json_error));
    // A plain text list without items means the last fallback found nothing either. The error
    // itself is left to the check after the filter.
    if (reply.source == ListSource::TextList && reply.items.empty()) {
      LOG_WARN(kLogTarget, "All brainstorm parse fallbacks failed");
    }
  }

  std::vector<std::string> keywords = filter_keywords(reply.items, language);
  // Catches an empty list as well as one whose items were all dropped, for example keywords in the
  // wrong script. The cleaned reply goes into the error so that the cause can be seen.
  if (keywords.empty()) {
    return std::unexpected("Failed to parse keywords.\nRaw content: " + reply.text.cleaned);
  }
  LOG_INFO(kLogTarget, "AI brainstorm returned keywords", field("count", keywords.size()));
  LOG_DEBUG(kLogTarget, "Brainstormed keywords", field("keywords", debug_list(keywords)));
  return keywords;
}

}  // namespace kavrel::ai
