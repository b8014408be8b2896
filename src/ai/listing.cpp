/*
 * Fills a system and a user prompt from keywords, language, tone, brand name and store, sends them
 * as one chat request, and turns the reply into a JSON object of listing texts. The reply is read
 * by up to three readers, from strict to lenient: a parse, a repair of a cut-off object, and a
 * text search by member name. Whichever succeeds, the three texts must be non-empty strings before
 * anything is measured or changed. Lengths and keyword coverage are then judged and logged, and
 * markdown is stripped last, in place. Nothing is kept between calls apart from constants.
 */
#include "ai/listing.h"

#include <fmt/format.h>

#include <utility>

#include "ai/endpoint.h"
#include "ai/reply_cleaning.h"
#include "ai/reply_list.h"
#include "ai/template_fill.h"
#include "json/json.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::debug_field;
using logging::field;

// Placeholders: language name ("{0}" repeats it), brand paragraph, primary keyword,
// subtitle limit, subtitle label, tone sentence, keyword list. The closing checklist always
// says 80 for the subtitle: only the limit line carries the store's own limit.
constexpr std::string_view kSystemPrompt =
    "You are a world-class ASO (App Store Optimization) copywriter with deep expertise in both "
    "Apple App Store and Google Play Store ranking algorithms.\n"
    "\n"
    "Your task: generate an optimized app store listing in **{}** that naturally incorporates "
    "the provided keywords to maximize search visibility and conversion rate.\n"
    "IMPORTANT: Write ALL text (title, subtitle, description) in {0}. Do NOT write in English "
    "unless the target language IS English.\n"
    "{}\n"
    "STRICT CHARACTER LIMITS (enforced \u2014 count carefully):\n"
    "- title: MAXIMUM 30 characters. The app name shown in search results. Use the single most "
    "important keyword (\"{}\") here.\n"
    "- subtitle: MAXIMUM {} characters. {}. Work in 2-3 secondary keywords naturally.\n"
    "- description: MAXIMUM 4000 characters. Full app store description.\n"
    "\n"
    "TONE:\n"
    "{}\n"
    "\n"
    "KEYWORD STRATEGY \u2014 THIS IS CRITICAL:\n"
    "Target keywords (MUST ALL appear in the listing): {}\n"
    "\n"
    "ASO best practices:\n"
    "1. Title: Include the primary keyword naturally. Must read like a real app name, not a "
    "keyword list. Memorable and brandable.\n"
    "2. Subtitle: Incorporate 2-3 of the most important secondary keywords. Clearly communicate "
    "the app's value proposition.\n"
    "3. Description:\n"
    "   - Open with a compelling hook in the first 3 lines (visible before \"Read More\").\n"
    "   - MANDATORY: EVERY keyword from the list above MUST appear at least once in the "
    "description. Non-negotiable for ASO ranking.\n"
    "   - Distribute keywords naturally throughout \u2014 front-load the most important ones in "
    "the first paragraph.\n"
    "   - Target keyword density of 2-3%.\n"
    "   - Structure with short paragraphs (2-3 sentences each).\n"
    "   - Include a features/benefits section using line breaks.\n"
    "   - End with a clear call-to-action encouraging download.\n"
    "   - Use line breaks (\\n) between paragraphs for readability.\n"
    "\n"
    "CRITICAL FORMATTING RULE:\n"
    "App stores render PLAIN TEXT. Do NOT use markdown formatting: no **bold**, no ## headings, "
    "no [links](url). You MAY use bullet lists with - or \u2022 for features sections. Plain "
    "text with line breaks.\n"
    "\n"
    "SELF-CHECK BEFORE RESPONDING:\n"
    "Go through the keyword list one by one and verify each keyword appears in your title, "
    "subtitle, or description. If any keyword is missing, revise the description to include it "
    "naturally.\n"
    "\n"
    "OUTPUT FORMAT:\n"
    "Return ONLY a valid JSON object with exactly these three string fields:\n"
    "{\"title\": \"...\", \"subtitle\": \"...\", \"description\": \"...\"}\n"
    "\n"
    "No markdown fences, no explanation, no extra fields. Just the raw JSON object.\n"
    "Double-check character counts before responding:\n"
    "- title must be <= 30 characters\n"
    "- subtitle must be <= 80 characters\n"
    "- description must be <= 4000 characters";

// Placeholders: keyword list, language name ("{1}" repeats it), tone as passed in.
constexpr std::string_view kUserPrompt =
    "Generate an optimized app store listing for an app targeting these keywords:\n"
    "\n"
    "Keywords (ALL must appear in the listing): {}\n"
    "\n"
    "Language: {}\n"
    "Tone: {}\n"
    "\n"
    "IMPORTANT: Write EVERYTHING in {1}. Every single keyword above must appear at least once "
    "across title + subtitle + description.\n"
    "Character limits: title <= 30, subtitle <= 80, description <= 4000.\n"
    "Return only the JSON object.";

// Placeholder: the app name. Opens and closes with a line feed so that it stands between
// empty lines in the system prompt.
constexpr std::string_view kBrandParagraph =
    "\nAPP NAME: The app is called \"{}\". This is a brand name \u2014 use it EXACTLY as "
    "written. Do NOT translate, transliterate, or modify the app name in any way, regardless of "
    "the target language. Include it in the title as-is. Reference it naturally in the subtitle "
    "and description.\n";

constexpr std::string_view kCasualTone =
    "Write in a casual, friendly, conversational tone. Use contractions, second-person "
    "('you/your'), and approachable language. Avoid corporate jargon.";
constexpr std::string_view kPlayfulTone =
    "Write in a playful, energetic, fun tone. Use creative language, light humor, exclamation "
    "marks sparingly, and emoji where natural (1-2 max in description). Make it feel exciting "
    "and inviting.";
constexpr std::string_view kProfessionalTone =
    "Write in a professional, authoritative tone. Use clear, confident language. Avoid slang and "
    "contractions. Convey trust and expertise.";

// Returned both for a reply that parsed but lacks a usable text and for one from which the
// fallback search recovered just one or two of the three.
constexpr std::string_view kIncompleteListing =
    "AI returned incomplete listing: missing title, subtitle, or description.\n"
    "The AI model may have hit its output token limit \u2014 try a model with higher max output "
    "tokens.";

// These must match the member names requested in the system prompt's output format. The fallback
// search and the markdown pass both walk this list, while the completeness check spells the same
// names out again, so a renamed field has to change in all three places.
constexpr std::string_view kFieldNames[] = {"title", "subtitle", "description"};

// The match is exact, so "Casual" with a capital falls through to the professional sentence, as
// does an empty tone. The user prompt still carries the caller's own word, so an unknown tone
// reaches the model there next to the professional sentence in the system prompt.
std::string_view tone_sentence(std::string_view tone) {
  if (tone == "casual") return kCasualTone;
  if (tone == "playful") return kPlayfulTone;
  return kProfessionalTone;
}

// Both views refer to string literals, so a rule can be copied and outlive the call that made it.
// The limit is text because it goes straight into a prompt placeholder.
struct SubtitleRule {
  std::string_view limit;
  std::string_view label;
};

// An absent store and "google_play" share the limit of 80 and differ just in the label; the test
// for absence must come first, since the store is dereferenced right after it. An empty but
// present store is a different case and gets the limit of 30.
SubtitleRule subtitle_rule(const std::optional<std::string>& store) {
  if (!store || *store == "google_play") {
    return {"80", store ? "Google Play short description" : "Short tagline below the title"};
  }
  return {"30", "App Store subtitle \u2014 a short catchy tagline"};
}

// The value after the first `"name"` that is followed by optional white space, a colon,
// optional white space and a quotation mark: everything up to the next unescaped quotation
// mark (or the end), taken verbatim, escape sequences included.
std::optional<std::string> pick_member(std::string_view text, std::string_view name) {
  // The quotation marks are part of the search key, so looking for "title" does not stop inside
  // "subtitle".
  const std::string key = "\"" + std::string(name) + "\"";
  auto skip_space = [&](std::size_t pos) {
    while (pos < text.size()) {
      const text::Decoded d = text::decode_at(text, pos);
      if (!text::is_white_space(d.ch)) break;
      pos += d.length;
    }
    return pos;
  };
  // A hit that is not followed by a colon and an opening quotation mark is passed over and the
  // search resumes one byte later. In {"note": "title", "title": "Plan"} the first "title" is a
  // value followed by a comma, so the second one supplies Plan.
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::size_t pos = skip_space(at + key.size());
    if (pos >= text.size() || text[pos] != ':') continue;
    pos = skip_space(pos + 1);
    if (pos >= text.size() || text[pos] != '"') continue;
    const std::size_t start = pos + 1;
    // A backslash is stepped over together with the byte after it, so an escaped quotation mark
    // does not end the value: from "Say \"hi\" now" the whole text is taken, backslashes included.
    // If the text stops right after a backslash, end lands one past its size, which is why the
    // length below is clamped. A value with no closing mark runs to the end of the text.
    std::size_t end = start;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    return std::string(text.substr(start, std::min(end, text.size()) - start));
  }
  return std::nullopt;
}

// A non-object, an absent member and a member of another type such as a number or null all come
// back as empty text, so the caller needs a single emptiness test to reject them.
std::string member_text(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return {};
  const auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::expected<nlohmann::json, std::string> generate_listing(const AIConfig& config,
                                                            const ListingInput& input,
                                                            db::Database* database,
                                                            const ChatOptions& options) {
  const std::string lang_name = lang_code_to_name(input.language);
  LOG_INFO(kLogTarget, "Generating listing via AI", debug_field("language", input.language),
           debug_field("lang_name", lang_name), debug_field("tone", input.tone),
           field("keyword_count", input.keywords.size()), debug_field("app_name", input.app_name));

  // With no keywords the title instruction still needs a word to name, so "app" takes the place;
  // the keyword list itself is then empty.
  const std::string primary = input.keywords.empty() ? "app" : input.keywords.front();
  const std::string keyword_list = fmt::format("{}", fmt::join(input.keywords, ", "));
  const std::string brand =
      input.app_name.empty() ? std::string() : fill_template(kBrandParagraph, {input.app_name});
  // The store affects nothing but the two subtitle placeholders of the system prompt; the user
  // prompt is the same for every store.
  const SubtitleRule subtitle = subtitle_rule(input.store);

  // The system prompt contains a JSON sample with bare braces, which fmt::format would not accept
  // as plain text, so the prompts go through fill_template. Values are matched to placeholders by
  // position: a new placeholder in the middle of a prompt shifts the ones after it, and the lists
  // here must follow.
  const auto request = make_chat_request(
      config,
      fill_template(kSystemPrompt, {lang_name, brand, primary, subtitle.limit, subtitle.label,
                                    tone_sentence(input.tone), keyword_list}),
      fill_template(kUserPrompt, {keyword_list, lang_name, input.tone}), kListingTemperature,
      kListingMaxTokens);
  auto content = chat_completion_with_retry(config, request, kListingOperation, database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  // The readers below work on the sanitized text, while the failure report quotes the cleaned one,
  // so the caller sees the reply before the sanitizing step.
  const CleanedReply reply = clean_reply(*content);
  nlohmann::json listing;
  // The order matters: a repaired or searched reply may have lost content, so those ways are tried
  // after the plain parse has failed. The parse result stays in scope in the later branches, which
  // is how they can log and return its error.
  if (auto parsed = json::parse_reply(reply.sanitized)) {
    listing = std::move(*parsed);
  } else if (auto repaired = repair_truncated_json_object(reply.sanitized)) {
    LOG_WARN(kLogTarget, "Repaired truncated listing JSON from AI", field("error", parsed.error()));
    listing = std::move(*repaired);
  } else {
    LOG_WARN(kLogTarget, "JSON parse failed, attempting regex extraction",
             field("error", parsed.error()));
    // The search starts from an empty object, so a listing recovered this way holds at most the
    // three known members, whereas a parsed one may carry others.
    listing = nlohmann::json::object();
    std::vector<std::string> found;
    for (std::string_view name : kFieldNames) {
      if (auto value = pick_member(reply.sanitized, name)) {
        listing[std::string(name)] = std::move(*value);
        found.emplace_back(name);
      }
    }
    // One recovered field is enough to get past this point. With a title but no description, for
    // example, the call ends in the incomplete-listing error below and not in this parse error.
    if (found.empty()) {
      LOG_ERROR(kLogTarget, "Failed to parse listing JSON", field("error", parsed.error()),
                debug_field("raw", reply.cleaned));
      return std::unexpected("Failed to parse listing JSON: " + parsed.error() +
                             "\nRaw: " + reply.cleaned);
    }
    LOG_WARN(kLogTarget, "Extracted listing fields via regex fallback",
             field("fields", debug_list(found)));
  }

  const std::string title = member_text(listing, "title");
  const std::string subtitle_text = member_text(listing, "subtitle");
  const std::string description = member_text(listing, "description");
  // This check protects the rest of the function: the markdown pass takes string references to the
  // three members, and nlohmann's get_ref throws if a member has another type.
  if (title.empty() || subtitle_text.empty() || description.empty()) {
    return std::unexpected(std::string(kIncompleteListing));
  }

  // Lengths are taken before markdown is removed, so the markers count: "**Plan**" measures 8 here
  // although its visible text has 4 characters. The closing log line reports these same figures.
  const std::size_t title_len = text::char_count(title);
  const std::size_t subtitle_len = text::char_count(subtitle_text);
  const std::size_t description_len = text::char_count(description);
  if (title_len > kTitleWarnChars) {
    LOG_WARN(kLogTarget, "Generated title exceeds character limit", field("len", title_len),
             field("max", kTitleWarnChars));
  }
  if (subtitle_len > kSubtitleWarnChars) {
    LOG_WARN(kLogTarget, "Generated subtitle exceeds character limit", field("len", subtitle_len),
             field("max", kSubtitleWarnChars));
  }
  if (description_len > kDescriptionWarnChars) {
    LOG_WARN(kLogTarget, "Generated description exceeds character limit",
             field("len", description_len), field("max", kDescriptionWarnChars));
  }

  // Coverage is judged on the texts as written, markdown included, as a plain substring of
  // the lower-cased whole ("plan" counts inside "planner").
  const std::string haystack =
      text::to_lower(fill_template("{} {} {}", {title, subtitle_text, description}));
  // Holds the keywords in the caller's spelling, for the log. The three texts are joined by single
  // blanks, so a title ending in "Day" and a subtitle starting with "Planner" together cover the
  // keyword "day planner".
  std::vector<std::string> missing;
  for (const auto& keyword : input.keywords) {
    if (haystack.find(text::to_lower(keyword)) == std::string::npos) missing.push_back(keyword);
  }
  if (!missing.empty()) {
    LOG_WARN(kLogTarget, "Generated listing is missing some target keywords",
             field("missing_count", missing.size()), field("total", input.keywords.size()),
             field("missing_keywords", debug_list(missing)));
  }

  // Runs after the coverage check, which is meant to see the texts as the model wrote them.
  // Members outside the list are left alone.
  for (std::string_view name : kFieldNames) {
    auto& member = listing[std::string(name)];
    // This refers to the string inside the listing, so the stripped copy is built separately and
    // compared first; the assignment below replaces that string, and the reference must not be
    // read afterwards.
    const std::string& original = member.get_ref<const std::string&>();
    std::string stripped = strip_markdown_from_text(original);
    if (stripped != original) {
      LOG_WARN(kLogTarget, "Stripped markdown formatting from AI-generated listing field",
               debug_field("field", name));
      member = std::move(stripped);
    }
  }

  // The subtraction cannot wrap, because each entry of the keyword list adds at most one entry to
  // the missing ones. A keyword listed twice counts twice on both sides; with 5 keywords and 2
  // missing the log shows "3/5".
  const std::size_t present = input.keywords.size() - missing.size();
  LOG_INFO(kLogTarget, "AI listing generation complete", field("title_len", title_len),
           field("subtitle_len", subtitle_len), field("description_len", description_len),
           field("keyword_coverage",
                 std::to_string(present) + "/" + std::to_string(input.keywords.size())));
  return listing;
}

}  // namespace kavrel::ai
