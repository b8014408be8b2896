/*
 * Builds a complete store listing from several chat requests that run as parallel jobs. One job
 * writes the base listing; for stores other than Google Play, three more each write one extra
 * field. When all are done, the base texts are copied under the store's own field names, the extra
 * fields are added, markdown is stripped and the limited fields are cut to length, in that order.
 * Only a failed base listing makes the whole call fail.
 */
#include "ai/full_listing.h"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <utility>

#include "ai/endpoint.h"
#include "ai/field_limits.h"
#include "ai/listing.h"
#include "ai/listing_field.h"
#include "ai/reply_cleaning.h"
#include "ai/template_fill.h"
#include "logging/log.h"
#include "runtime/bounded.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::debug_field;
using logging::field;

// Placeholder: the language sentence (empty for English, leaving the trailing blank).
constexpr std::string_view kFieldSystemPrompt =
    "You are a world-class ASO copywriter. Use the FULL character budget available \u2014 do "
    "not write shorter than requested. Return ONLY the requested text \u2014 no quotes, no "
    "explanation, no JSON, no markdown (no **bold**, no ## headings). Plain text only, bullet "
    "lists with - or \u2022 are OK. {}";

// Placeholders: language rule, app info, keyword list.
constexpr std::string_view kKeywordFieldPrompt =
    "Write the App Store keyword field for this app. You MUST use close to 100 characters "
    "\u2014 aim for 90-100 characters. Comma-separated keywords, NO spaces after commas. Do NOT "
    "duplicate words already in the app name or subtitle. Maximize unique keyword coverage by "
    "using single words and short phrases.\n"
    "{}App info: {}\n"
    "Target keywords to include: {}\n"
    "Reply with ONLY the comma-separated keywords, nothing else. Fill the full 100 character "
    "budget.";

// Placeholders: language rule, app info, keyword list.
constexpr std::string_view kPromotionalTextPrompt =
    "Write App Store promotional text for this app. You MUST write 140-170 characters \u2014 use "
    "the full space available. Highlight the key benefit, current promotion, or compelling value "
    "proposition. This text appears above the description and can be updated without review. "
    "PLAIN TEXT ONLY \u2014 no markdown, no **, no ##.\n"
    "{}App info: {}\n"
    "Target keywords: {}\n"
    "Reply with ONLY the promotional text, nothing else. Make it compelling and fill the 170 "
    "character limit.";

// Placeholders: language rule, app info.
constexpr std::string_view kWhatsNewPrompt =
    "{}Write App Store release notes (\"What's New\" section). Write 200-500 characters of "
    "content. PLAIN TEXT ONLY \u2014 no markdown, no **, no ##. Bullet lists with - or \u2022 "
    "are OK.\n"
    "Based on the app info below, write realistic release notes that cover:\n"
    "- Performance improvements and bug fixes\n"
    "- Any feature highlights relevant to the app\n"
    "- A positive closing note encouraging users to update\n"
    "App info: {}\n"
    "Reply with ONLY the release notes text. Make it feel like a real app update.";

// Ends with its own line feed, so in the prompts it forms a full line, and for English the empty
// text leaves no blank line behind.
constexpr std::string_view kLanguageRule =
    "IMPORTANT: Write EVERYTHING in {}. Do NOT write in English.\n";
constexpr std::string_view kLanguageSentence = "Write in {} only.";

// The one store value that is tested for; any other value gets the App Store fields and limits.
constexpr std::string_view kGooglePlay = "google_play";

// A length limit in characters for one member of the result, named as in the result and not as in
// the base listing.
struct Limit {
  std::string_view member;
  std::size_t chars;
};
// Fields missing from these tables, such as the description and the release notes, aren't cut
// here.
constexpr Limit kGooglePlayLimits[] = {{"app_name", 30}, {"short_description", 80}};
constexpr Limit kAppStoreLimits[] = {
    {"app_name", 30}, {"subtitle", 30}, {"keywords", 100}, {"promotional_text", 170}};

// A request prepared before the jobs start. The name serves both as the field passed to the
// generator and as the member in the result.
struct ExtraField {
  std::string name;
  ChatCompletionRequest request;
};

std::vector<ExtraField> extra_fields(const AIConfig& config, const FullListingInput& input,
                                     const std::string& keyword_list) {
  // No extra fields means that only the base listing job runs.
  if (input.store == kGooglePlay) return {};
  const bool english = input.language == "en";
  const std::string lang_name = lang_code_to_name(input.language);
  const std::string rule = english ? std::string() : fill_template(kLanguageRule, {lang_name});
  const std::string system =
      fill_template(kFieldSystemPrompt,
                    {english ? std::string() : fill_template(kLanguageSentence, {lang_name})});
  auto request = [&](std::string user, std::uint32_t max_tokens) {
    return make_chat_request(config, system, std::move(user), kListingFieldTemperature, max_tokens);
  };
  std::vector<ExtraField> fields;
  fields.push_back(
      {"keywords", request(fill_template(kKeywordFieldPrompt, {rule, input.app_info, keyword_list}),
                           kKeywordFieldMaxTokens)});
  fields.push_back({"promotional_text", request(fill_template(kPromotionalTextPrompt,
                                                              {rule, input.app_info, keyword_list}),
                                                kPromotionalTextMaxTokens)});
  fields.push_back({"whats_new", request(fill_template(kWhatsNewPrompt, {rule, input.app_info}),
                                         kWhatsNewMaxTokens)});
  return fields;
}

// A missing or non-string member is skipped, so the target lacks it as well. The later steps
// therefore look each member up before using it.
void copy_string(const nlohmann::json& from, std::string_view from_name, nlohmann::json& to,
                 std::string_view to_name) {
  const auto it = from.find(from_name);
  if (it != from.end() && it->is_string()) to[std::string(to_name)] = *it;
}

}  // namespace

std::expected<nlohmann::json, std::string> generate_full_listing_with_name(
    const AIConfig& config, const FullListingInput& input, db::Database* database,
    const ChatOptions& options) {
  LOG_INFO(kLogTarget, "Generating full listing via AI", debug_field("store", input.store),
           debug_field("language", input.language), field("keyword_count", input.keywords.size()),
           debug_field("app_name", input.app_name));

  std::vector<std::string> keywords = input.keywords;
  // With no keywords, the app info stands in as the only one: "Habit tracker" gives the list
  // {"Habit tracker"}. Both the base listing and the extra fields use this list; it stays empty
  // when the app info is empty too.
  if (keywords.empty() && !input.app_info.empty()) keywords.push_back(input.app_info);
  const std::vector<ExtraField> fields =
      extra_fields(config, input, fmt::format("{}", fmt::join(keywords, ", ")));

  ListingInput base_input;
  base_input.keywords = keywords;
  base_input.language = input.language;
  base_input.tone = "professional";
  base_input.app_name = input.app_name;
  base_input.store = input.store;

  // Job 0 is the base listing, job i > 0 the extra field i - 1; each writes only its slot.
  std::optional<std::expected<nlohmann::json, std::string>> base;
  // Sized before the jobs start, so the vector never reallocates while they write. Separate
  // elements can be written from different threads without a lock.
  std::vector<std::string> field_values(fields.size());
  // Both numbers count the base listing plus the extra fields: 4 for the App Store, 1 for Google
  // Play. The jobs refer to local variables, and the results are read right after this call, so it
  // must not return before every job has ended.
  runtime::run_bounded(
      1 + fields.size(), 1 + fields.size(),
      [&](std::size_t job) {
        if (job == 0) {
          base = generate_listing(config, base_input, database, options);
        } else {
          const ExtraField& f = fields[job - 1];
          field_values[job - 1] =
              generate_listing_field(f.name, f.request, config, database, options).second;
        }
      },
      [](std::size_t) {});

  // Extra fields that were already written are discarded with a failed base listing.
  if (!*base) return std::unexpected(std::move(base->error()));
  const nlohmann::json& listing = **base;

  nlohmann::json result = nlohmann::json::object();
  const bool google_play = input.store == kGooglePlay;
  copy_string(listing, "title", result, "app_name");
  // The base listing calls this text "subtitle" for both stores; Google Play's result holds it as
  // "short_description", the name its limit is listed under.
  copy_string(listing, "subtitle", result, google_play ? "short_description" : "subtitle");
  copy_string(listing, "description", result, "description");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Set even when the value is empty, so these members exist in each App Store result, unlike
    // the copied ones above.
    result[fields[i].name] = strip_markdown_from_text(field_values[i]);
  }

  // Covers the texts copied from the base listing; the extra fields were stripped as they were
  // added. Only one of "subtitle" and "short_description" can be present, depending on the store.
  for (std::string_view name : {"app_name", "subtitle", "short_description", "description"}) {
    const auto it = result.find(name);
    if (it == result.end() || !it->is_string()) continue;
    std::string stripped = strip_markdown_from_text(it->get_ref<const std::string&>());
    if (stripped != it->get_ref<const std::string&>()) {
      LOG_WARN(kLogTarget, "Stripped markdown from full listing field", debug_field("field", name));
      *it = std::move(stripped);
    }
  }

  // The two tables differ in length, so they are separate array types; as spans they share one
  // type and one loop.
  const auto limits = google_play ? std::span<const Limit>(kGooglePlayLimits)
                                  : std::span<const Limit>(kAppStoreLimits);
  // Runs after the stripping, so markdown signs don't use up the limit. "**Habit Tracker Daily
  // Goals Planner**" is first reduced to 33 characters, then cut to 30 and back to the last blank,
  // which gives "Habit Tracker Daily Goals". The keyword field is cut at a comma instead, as its
  // phrases may contain blanks.
  for (const Limit& limit : limits) {
    const auto it = result.find(limit.member);
    if (it == result.end() || !it->is_string()) continue;
    *it = detail::fit_to_limit(it->get_ref<const std::string&>(), limit.chars,
                               limit.member == "keywords" ? ',' : ' ');
  }

  LOG_INFO(kLogTarget, "Full listing generation complete for store=" + input.store);
  return result;
}

}  // namespace kavrel::ai
