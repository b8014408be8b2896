/*
 * Reads a model reply as a list of texts by falling back to ever looser readings, and filters
 * keyword candidates. In read_reply_list a strict success returns at once; only a failure leads to
 * the fallback, which has no error of its own but may yield no items. CleanedReply carries both
 * forms of the text between the steps, so cleaning happens once per reply.
 */
#include "ai/reply_list.h"

#include "ai/reply_cleaning.h"
#include "json/record.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {

CleanedReply clean_reply(std::string_view content) {
  CleanedReply reply;
  reply.cleaned = strip_markdown_fences(content);
  reply.sanitized = sanitize_json_control_chars(reply.cleaned);
  return reply;
}

std::expected<std::vector<std::string>, std::string> read_string_array(std::string_view sanitized) {
  return json::decode_text<std::vector<std::string>>(sanitized);
}

FallbackList read_fallback_list(const CleanedReply& reply) {
  if (auto repaired = repair_truncated_json_array(reply.sanitized)) {
    return {ListSource::RepairedArray, std::move(*repaired)};
  }
  // A reply that opens a fence and never closes it (typically one cut off by the token
  // limit) keeps its fence line; that line is markup, not an item.
  std::vector<std::string> lines = parse_text_list(reply.cleaned);
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("```"); });
  return {ListSource::TextList, std::move(lines)};
}

ReplyList read_reply_list(std::string_view content) {
  ReplyList list;
  list.text = clean_reply(content);
  auto strict = read_string_array(list.text.sanitized);
  // An empty JSON array is a success too, so it ends the reading and is not tried again as plain
  // lines.
  if (strict) {
    list.items = std::move(*strict);
    return list;
  }
  list.json_error = std::move(strict.error());
  auto fallback = read_fallback_list(list.text);
  // The source changes together with the items, so it still tells which reading produced them.
  list.source = fallback.source;
  list.items = std::move(fallback.items);
  return list;
}

std::optional<std::string> accept_keyword(std::string_view candidate, std::string_view language) {
  const std::string_view keyword = text::trim(candidate);
  // Measured after trimming and in characters, so a Japanese word of two characters and six bytes
  // meets the lower bound.
  const std::size_t chars = text::char_count(keyword);
  if (chars < kMinKeywordChars || chars > kMaxKeywordChars) return std::nullopt;
  if (keyword.find_first_of("\"[]{}") != std::string_view::npos) return std::nullopt;
  if (!is_keyword_in_language(keyword, language)) return std::nullopt;
  return std::string(keyword);
}

std::vector<std::string> filter_keywords(const std::vector<std::string>& candidates,
                                         std::string_view language) {
  std::vector<std::string> kept;
  kept.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    // Order and duplicates are carried over from the candidates.
    if (auto keyword = accept_keyword(candidate, language)) kept.push_back(std::move(*keyword));
  }
  return kept;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += logging::quoted(items[i]);
  }
  out += "]";
  return out;
}

}  // namespace kavrel::ai
