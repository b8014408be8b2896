/*
 * Produces single listing fields through the chat client, in two ways. One runs a request prepared
 * by the caller and turns a failure into empty text. The other localizes an existing text: the
 * field's name selects a rule, the rule shapes prompts, temperature and token cap, and the reply
 * is then cleaned and, where the rule has a limit, shortened. Its wrapper replaces an error with
 * the source text, so a set of fields can be finished even if some calls fail.
 */
#include "ai/listing_field.h"

#include <utility>

#include "ai/endpoint.h"
#include "ai/field_limits.h"
#include "ai/reply_cleaning.h"
#include "ai/template_fill.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::debug_field;
using logging::field;

// Placeholders: language name, twice ("{0}").
constexpr std::string_view kGeneralSystemPrompt =
    "You are a professional app store localizer. Your job is to LOCALIZE, not literally "
    "translate. The result must read as if a native {} speaker wrote it from scratch \u2014 "
    "natural, fluent, and idiomatic. Preserve the original meaning and tone, but adapt phrasing "
    "to sound natural in {0}. Preserve formatting (bullet points, line breaks). Return ONLY the "
    "localized text \u2014 no quotes, no explanation, no markdown (no **bold**, no ## headings). "
    "Plain text only.";

// Placeholders: language name, twice ("{0}").
constexpr std::string_view kShortSystemPrompt =
    "You are a professional app store localizer specializing in short-form copy. Your job is to "
    "LOCALIZE, not literally translate. The result must sound like a native {} copywriter wrote "
    "it \u2014 punchy, catchy, and natural. Do NOT translate word-by-word. Capture the MEANING "
    "and rewrite it idiomatically in {0}. Return ONLY the localized text \u2014 no quotes, no "
    "explanation, no markdown. Plain text only.";

// Placeholders: label, language name, limit sentence, keywords rule, source text, context
// paragraph.
constexpr std::string_view kUserPrompt =
    "Localize this {} to {}. It must sound natural and fluent, not like a translation.{}{}\n"
    "\n"
    "{}{}";

// Starts with a blank because the user prompt puts this sentence and the keywords rule directly
// after a full stop; either can then be empty without leaving a gap.
constexpr std::string_view kLimitSentence = " Keep it under {} characters.";
constexpr std::string_view kKeywordsRule =
    " Maintain the comma-separated format with NO spaces after commas.";
// Brings its own line feeds, since it is appended straight to the source text and is left out for
// many fields.
constexpr std::string_view kContextParagraph =
    "\n\nFor context, this is the app's full description (DO NOT translate this, use it only to "
    "understand the app):\n{}";

// Selects more than the system prompt: Short also means temperature 0.5 in place of 0.3, and it
// admits the app's description as context.
enum class PromptKind { Short, Long };

// An absent limit means the prompt names no length and the reply is not cut. Rules that leave out
// the last member get the Long kind.
struct FieldRule {
  std::string_view label;
  std::optional<std::size_t> limit;
  std::uint32_t max_tokens = 2000;
  PromptKind kind = PromptKind::Long;
};

// The store changes just the label of "app_name"; the limit of 30 is the same either way. Names
// are compared exactly, and an unknown one is treated as plain text without a limit.
FieldRule field_rule(std::string_view field, std::string_view store) {
  if (field == "app_name") {
    return {store == "google_play" ? "Google Play app title" : "App Store app name", 30, 500,
            PromptKind::Short};
  }
  if (field == "subtitle") {
    return {"App Store subtitle \u2014 a short catchy tagline", 30, 500, PromptKind::Short};
  }
  if (field == "short_description") {
    return {"Google Play short description", 80, 500, PromptKind::Short};
  }
  // Limited in length like the short fields, yet of the Long kind: a list of terms gets the
  // general prompt, the lower temperature and no description context.
  if (field == "keywords") {
    return {"App Store keyword field (comma-separated, no spaces after commas)", 100, 500,
            PromptKind::Long};
  }
  if (field == "promotional_text") return {"App Store promotional text", 170, 1000};
  if (field == "description") return {"full app description", std::nullopt, 4000};
  if (field == "whats_new") return {"release notes (What's New)", std::nullopt, 4000};
  return {"text", std::nullopt, 2000};
}

}  // namespace

// The name comes back with the text so that a caller running several requests can tell the results
// apart. It also serves as the operation name of the chat call. Errors are logged and not passed
// on, so an empty text may stand for a failed call.
std::pair<std::string, std::string> generate_listing_field(std::string field_name,
                                                           const ChatCompletionRequest& request,
                                                           const AIConfig& config,
                                                           db::Database* database,
                                                           const ChatOptions& options) {
  LOG_INFO(kLogTarget, "Generating listing field", debug_field("field", field_name));
  auto content = chat_completion_with_retry(config, request, field_name, database, options);
  if (!content) {
    LOG_WARN(kLogTarget, "Failed to generate field, using empty", debug_field("field", field_name),
             field("error", content.error()));
    return {std::move(field_name), std::string()};
  }
  // Markdown and length are left as they are here; a caller that needs plain or shortened text has
  // to see to that itself.
  return {std::move(field_name), detail::strip_surrounding_quotes(*content)};
}

std::expected<std::string, std::string> translate_listing_field(const AIConfig& config,
                                                                const FieldTranslationInput& input,
                                                                db::Database* database,
                                                                const ChatOptions& options) {
  // A source of nothing but white space gives an empty success without a chat call.
  if (text::trim(input.source_text).empty()) return std::string();

  const std::string lang_name = lang_code_to_name(input.target_language);
  const FieldRule rule = field_rule(input.field, input.target_store);
  const std::string limit_sentence =
      rule.limit ? fill_template(kLimitSentence, {std::to_string(*rule.limit)}) : std::string();
  const std::string_view keywords_rule = input.field == "keywords" ? kKeywordsRule : "";
  // Short texts say little about the app on their own, so the description is added for them when
  // there is one.
  const std::string context = rule.kind == PromptKind::Short && !input.description_context.empty()
                                  ? fill_template(kContextParagraph, {input.description_context})
                                  : std::string();

  const bool is_short = rule.kind == PromptKind::Short;
  const auto request = make_chat_request(
      config, fill_template(is_short ? kShortSystemPrompt : kGeneralSystemPrompt, {lang_name}),
      fill_template(kUserPrompt, {rule.label, lang_name, limit_sentence, keywords_rule,
                                  input.source_text, context}),
      is_short ? 0.5f : 0.3f, rule.max_tokens);

  LOG_INFO(kLogTarget, "Translating listing field", debug_field("field", input.field),
           debug_field("target", input.target_language));
  auto content =
      chat_completion_with_retry(config, request, "translate_" + input.field, database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  // Quotation marks go first because they enclose the whole reply: "**Fit**" in quotes becomes
  // **Fit** and then Fit. Both steps come before the limit, so that characters about to be removed
  // do not use it up.
  std::string localized = strip_markdown_from_text(detail::strip_surrounding_quotes(*content));
  if (rule.limit) {
    // The keyword field is given a comma as its separator, since its terms may contain blanks;
    // other limited fields are given a blank.
    localized = detail::fit_to_limit(localized, *rule.limit, input.field == "keywords" ? ',' : ' ');
  }
  return localized;
}

// The result does not show whether the text was localized; that appears in the log alone. On
// failure the source is returned as it came, neither cleaned nor cut to the field's limit.
std::pair<std::string, std::string> translate_listing_field_or_source(
    const AIConfig& config, const FieldTranslationInput& input, db::Database* database,
    const ChatOptions& options) {
  auto localized = translate_listing_field(config, input, database, options);
  if (!localized) {
    LOG_WARN(kLogTarget, "Failed to translate field, using source",
             debug_field("field", input.field), field("error", localized.error()));
    return {input.field, input.source_text};
  }
  return {input.field, std::move(*localized)};
}

}  // namespace kavrel::ai
