/*
 * Builds the prompts for slide headlines and slide translations, and turns the model's replies
 * back into id/text pairs. Both requests take the same path: an empty input returns at once,
 * fill_template makes the prompt, chat_completion_with_retry sends it, and its error is passed up
 * unchanged. A rewrite reply is split into lines, checked for looping output and matched to the
 * elements by position. A translation reply is read as JSON and carries its own ids. The accent
 * parser is a separate step on a single headline, which neither request runs itself, so rewritten
 * texts still hold their "**" markers.
 */
#include "ai/screenshot_texts.h"

#include <map>
#include <utility>

#include "ai/endpoint.h"
#include "ai/reply_cleaning.h"
#include "ai/reply_list.h"
#include "ai/template_fill.h"
#include "json/json.h"
#include "json/record.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::debug_field;
using logging::field;

// Placeholders: language line, element count ("{1}" repeats it), app description ("{2}"
// repeats it), accent rule, limit lines.
constexpr std::string_view kRewriteSystemPrompt =
    "{}Write {} app screenshot headlines for: {}\n"
    "{}\n"
    "EXAMPLE \u2014 for a fitness app:\n"
    "1. Track your **workouts** easily\n"
    "2. Set daily fitness goals\n"
    "3. See your **progress** over time\n"
    "\n"
    "NOW write {1} different headlines for: {2}\n"
    "Each headline must be 3-6 words, complete sentence or phrase.\n"
    "Character limits:\n"
    "{4}\n"
    "Reply ONLY numbered lines:";

constexpr std::string_view kRewriteUserPrompt = "Rewrite all texts now. One per line, numbered.";

// The trailing blank line separates this from "Write ..." in the system prompt, which follows its
// placeholder directly.
constexpr std::string_view kLanguageLine =
    "IMPORTANT: Write ALL headlines in {}. Do NOT use English.\n\n";

constexpr std::string_view kAccentRule =
    "\nFor lines marked [has accent], wrap ONE key word or short phrase in **double asterisks** "
    "to highlight it.\n"
    "Choose the most impactful word that conveys the core meaning. Do NOT accent the entire "
    "line.\n"
    "For lines without [has accent], do NOT use ** markers.\n";

// Placeholders: position (from 1), role, character count, accent mark.
constexpr std::string_view kLimitLine = "{}. [{}] max {} chars{}\n";

// Indexed by element position from 0, so the order of the entries decides which slide text gets
// which role. Elements beyond the end of the table get kLaterRole.
constexpr std::string_view kRoles[] = {
    "main value proposition", "key feature highlight", "how it works", "user benefit",
    "social proof or trust",  "unique differentiator", "ease of use",  "call to action",
    "secondary feature",      "emotional benefit"};
constexpr std::string_view kLaterRole = "feature highlight";

// Placeholder: the target language as given.
constexpr std::string_view kTranslateSystemPrompt =
    "You are a professional app store localizer. Translate the following screenshot text "
    "elements to {}.\n"
    "\n"
    "RULES:\n"
    "- Keep translations concise \u2014 they must fit the same visual space as the original\n"
    "- Maintain the same tone and marketing impact\n"
    "- For short taglines, prioritize impact over literal translation\n"
    "- Do NOT translate app names or brand names\n"
    "- Return ONLY a valid JSON array with the same structure: [{\"id\": \"...\", \"text\": "
    "\"translated text\"}]\n"
    "- No markdown fences, no explanation";

// The views point into `text`, which must outlive them. Empty lines are kept: "a\r\nb\n" gives
// "a", "b" and a final "", and an empty text gives one empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The four ranges are the ASCII punctuation blocks between and around the digits and letters.
// Bytes of multi-byte UTF-8 characters fall outside them, so stripping from the end of a line
// can't cut such a character in half.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// The last word of a line, lower-cased, without trailing punctuation: small models stuck
// in a loop end every line the same way ("... today.", "... Today!").
std::string repetition_key(std::string_view line) {
  // Trimming comes first because trailing white space would otherwise hide the punctuation from
  // the loop below. "2. Plan it **today**! " becomes "2. Plan it **today" and then yields
  // "**today", since only the end is stripped.
  line = text::trim(line);
  while (!line.empty() && is_ascii_punctuation(line.back())) line.remove_suffix(1);
  const auto words = text::split_whitespace(line);
  // A line of nothing but punctuation has no words left and gets the empty key, which is counted
  // like any other.
  return words.empty() ? std::string() : text::to_lower(words.back());
}

struct Repetition {
  std::string key;
  std::size_t count = 0;
};

// The most frequent key; among equally frequent keys the one met at the later line.
Repetition most_repeated(const std::vector<std::string_view>& lines) {
  // The keys are kept in line order next to the sorted map, because the tie rule depends on where
  // a key was met and the map has lost that.
  std::vector<std::string> keys;
  keys.reserve(lines.size());
  std::map<std::string, std::size_t> counts;
  for (auto line : lines) {
    keys.push_back(repetition_key(line));
    ++counts[keys.back()];
  }
  Repetition best;
  for (const auto& key : keys) {
    // `>=` lets a later line take over on a tie: for the keys a, b, a, b both counts are 2 and b
    // is returned. It compares total counts, not counts so far.
    if (counts[key] >= best.count) best = {key, counts[key]};
  }
  return best;
}

// True for empty text as well, which is what lets numbered_headline accept a line whose number is
// missing.
bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "3. text" or "3) text" (the number may be missing, nothing else may stand before the
// separator): the text, trimmed and without surrounding double quotes.
std::optional<std::string> numbered_headline(std::string_view line) {
  line = text::trim(line);
  if (line.empty()) return std::nullopt;
  std::size_t sep = line.find(". ");
  if (sep == std::string_view::npos) sep = line.find(") ");
  // Everything before the separator must be digits, so an introduction such as "Sure. Here they
  // are" is not taken for a headline.
  if (sep == std::string_view::npos || !all_ascii_digits(line.substr(0, sep))) return std::nullopt;
  std::string_view headline = text::trim(line.substr(sep + 2));
  while (headline.starts_with('"')) headline.remove_prefix(1);
  while (headline.ends_with('"')) headline.remove_suffix(1);
  // The result can be an empty string: `1. ""` loses its quotes and still counts as a headline,
  // taking up an element's place. A bare "1." has no separator after trimming and is skipped
  // instead.
  return std::string(headline);
}

// Produces compact JSON such as [{"id":"t1","text":"Hi"}], the shape the system prompt asks the
// model to return. The strings go through json::write_string so that quotes or line breaks in a
// slide text don't break the array.
std::string translation_document(const std::vector<ScreenshotText>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"id\":";
    json::write_string(out, elements[i].id);
    out += ",\"text\":";
    json::write_string(out, elements[i].text);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace

// Numbers the elements from 1 in the prompt and relies on the reply keeping that order, since ids
// are not sent to the model. The result follows the order of `elements` and may be shorter, even
// empty, without being an error.
std::expected<std::vector<ScreenshotText>, std::string> rewrite_screenshot_texts(
    const AIConfig& config, const std::vector<ScreenshotText>& elements,
    std::string_view app_description, std::string_view language,
    const std::set<std::string>& accented_ids, db::Database* database, const ChatOptions& options) {
  if (elements.empty()) return std::vector<ScreenshotText>{};

  const std::string lang_name = lang_code_to_name(language);
  LOG_INFO(kLogTarget, "Rewriting screenshot texts for app", field("count", elements.size()),
           debug_field("language", language), debug_field("lang_name", lang_name));

  // English gets no language line, because its wording forbids English.
  const std::string language_line =
      language == "en" ? std::string() : fill_template(kLanguageLine, {lang_name});
  // Set when at least one element is accented. Without any, the accent rule is left out of the
  // prompt and its placeholder is filled with nothing.
  bool any_accent = false;
  std::string limit_lines;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const bool accented = accented_ids.contains(elements[i].id);
    any_accent = any_accent || accented;
    // For a third element "Plan your day" with an accent this adds "3. [how it works] max 13 chars
    // [has accent]". The strings made by std::to_string live until the end of the statement, long
    // enough for the views passed here.
    limit_lines += fill_template(
        kLimitLine,
        {std::to_string(i + 1), i < std::size(kRoles) ? kRoles[i] : kLaterRole,
         std::to_string(text::char_count(elements[i].text)), accented ? " [has accent]" : ""});
  }
  const std::string count = std::to_string(elements.size());
  // The order of the values is fixed by the template: "{}" takes the first four in turn, while
  // "{1}", "{2}" and "{4}" address them by index. Inserting a value means renumbering those;
  // limit_lines is reached through "{4}" alone.
  const auto request = make_chat_request(
      config,
      fill_template(kRewriteSystemPrompt, {language_line, count, app_description,
                                           any_accent ? kAccentRule : "", limit_lines}),
      std::string(kRewriteUserPrompt), kRewriteScreenshotsTemperature);
  auto content =
      chat_completion_with_retry(config, request, kRewriteScreenshotsOperation, database, options);
  if (!content) return std::unexpected(std::move(content.error()));
  LOG_INFO(kLogTarget, "Screenshot rewrite AI response", debug_field("raw_response", *content));

  // These views, and those in `lines`, point into *content, which has to stay unchanged until the
  // headlines have been copied out below.
  const std::vector<std::string_view> all_lines = lines_of(*content);
  std::vector<std::string_view> lines;
  for (auto line : all_lines) {
    if (!text::trim(line).empty()) lines.push_back(line);
  }
  // Blank lines were dropped first so that they don't dilute the share. With one or two lines a
  // shared last word says nothing about a loop.
  if (lines.size() > 2) {
    const Repetition repeated = most_repeated(lines);
    // Integer division still means a strict majority: 3 of 5 lines are rejected (5 / 2 is 2),
    // while 2 of 4 are accepted.
    if (repeated.count > lines.size() / 2) {
      LOG_WARN(kLogTarget, "Detected repetitive AI output, rejecting",
               debug_field("repeated_word", repeated.key), field("count", repeated.count));
      return std::unexpected(fill_template(
          "AI produced repetitive output ('{}' repeated {} times). Try a larger model.",
          {repeated.key, std::to_string(repeated.count)}));
    }
  }

  std::vector<ScreenshotText> pairs;
  for (auto line : all_lines) {
    auto headline = numbered_headline(line);
    if (!headline) continue;
    // pairs.size() is also the index of the next element to fill. The number printed in the reply
    // is not used, so "2. A" followed by "1. B" gives A to the first element.
    if (pairs.size() < elements.size()) {
      pairs.push_back({elements[pairs.size()].id, std::move(*headline)});
    }
  }
  LOG_INFO(kLogTarget, "Screenshot text rewrite complete", field("expected", elements.size()),
           field("got", pairs.size()));
  return pairs;
}

nlohmann::json StyleRun::to_json() const {
  nlohmann::json run = nlohmann::json::object();
  run["start"] = start;
  run["end"] = end;
  run["fill"] = fill;
  return run;
}

// Works on UTF-32 so that positions count characters, not bytes. `i` reads the marked headline and
// `j` counts what has been written, so the runs refer to the text without markers. In "Track your
// **workouts** easily" the pair opens at i = 11, the run starts at j = 11, and eight characters
// later it ends at 19 while i stands on the closing pair at 21. As j only grows, the runs are in
// order and don't overlap.
AccentedText parse_accent_markers(std::string_view headline, std::string_view fill) {
  const std::u32string chars = text::to_utf32(headline);
  const std::size_t n = chars.size();
  auto pair_at = [&](std::size_t i) {
    return i + 1 < n && chars[i] == U'*' && chars[i + 1] == U'*';
  };

  AccentedText result;
  std::size_t j = 0;  // characters written so far
  std::size_t i = 0;
  while (i < n) {
    if (!pair_at(i)) {
      text::append_utf8(result.text, chars[i]);
      ++i;
      ++j;
      continue;
    }
    // In "ab**c" the pair is at 2 and n is 5, so the markers are skipped and "c" is written as
    // plain text by the next round.
    if (i + 3 >= n) {  // fewer than two characters after the pair
      i += 2;
      continue;
    }
    const std::size_t start = j;
    i += 2;
    // Stops at the closing pair, or before the last character when there is none; that
    // character is then written as plain text after the run.
    while (i + 1 < n && !pair_at(i)) {
      text::append_utf8(result.text, chars[i]);
      ++i;
      ++j;
    }
    // The loop above also ends one character before the end when no closing pair exists. "**abcd"
    // gives the run 0..3, and the outer loop then writes "d".
    if (pair_at(i)) i += 2;
    if (j > start) result.runs.push_back({start, j, std::string(fill)});
  }
  return result;
}

// The ids make the round trip through the model and are what ties a translation to its element.
// The caller has to match by id, since entries may be missing, repeated or in another order.
std::expected<std::vector<ScreenshotText>, std::string> translate_screenshot_texts(
    const AIConfig& config, const std::vector<ScreenshotText>& elements,
    std::string_view target_language, db::Database* database, const ChatOptions& options) {
  if (elements.empty()) return std::vector<ScreenshotText>{};
  LOG_INFO(kLogTarget, "Translating screenshot texts via AI", field("count", elements.size()),
           debug_field("target_language", target_language));

  const auto request =
      make_chat_request(config, fill_template(kTranslateSystemPrompt, {target_language}),
                        translation_document(elements), kScreenshotTranslateTemperature);
  auto content =
      chat_completion_with_retry(config, request, kScreenshotTranslateOperation, database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  const CleanedReply reply = clean_reply(*content);
  // Only the outer array is required here. Its entries stay generic JSON so that one malformed
  // entry is skipped below instead of failing the whole reply.
  auto entries = json::decode_text<std::vector<nlohmann::json>>(reply.sanitized);
  if (!entries) {
    LOG_ERROR(kLogTarget, "Failed to parse translation JSON", field("error", entries.error()),
              debug_field("raw", reply.cleaned));
    return std::unexpected("Failed to parse translation JSON: " + entries.error());
  }

  std::vector<ScreenshotText> pairs;
  for (const auto& entry : *entries) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    const auto text = entry.find("text");
    // The end checks stand before the is_string calls because an end iterator must not be
    // dereferenced.
    if (id == entry.end() || !id->is_string() || text == entry.end() || !text->is_string()) {
      continue;
    }
    pairs.push_back({id->get<std::string>(), text->get<std::string>()});
  }
  LOG_INFO(kLogTarget, "Screenshot text translation complete", field("count", pairs.size()));
  return pairs;
}

}  // namespace kavrel::ai
