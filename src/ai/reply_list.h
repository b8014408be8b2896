// The reading chain that turns a model's reply into a list of texts, shared by the keyword
// operations (brainstorming, translation, competitor extraction) and, for its cleaning step,
// by the review summaries:
//
//   1. clean: fences removed and the text trimmed ("cleaned"), then trailing commas dropped
//      and raw control characters inside strings blanked ("sanitized");
//   2. the sanitized text as one JSON array of strings (white space only around it);
//   3. else a cut-off array repaired from the sanitized text;
//   4. else the cleaned text read as a plain list, one item per line; a line that is a code
//      fence (left by a reply that opened a fence and never closed it) is not an item.
//
// The line reader gets the cleaned text, not the sanitized one: sanitizing treats an
// unmatched quotation mark as an open string and would blank the line breaks after it,
// gluing a prose list into one line.
//
// The chain itself never logs: each operation logs its own messages from the outcome, so
// the wording of each operation stays in its own file.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::ai {

struct CleanedReply {
  // Fences removed, trimmed: quoted in error messages and read by the line reader.
  std::string cleaned;
  // `cleaned` made acceptable to a strict JSON reader: read by the JSON steps.
  std::string sanitized;
};

CleanedReply clean_reply(std::string_view content);

// Step 2: the whole text as one JSON array of strings. The error is the reader's message
// with its position ("invalid type: integer `1`, expected a string at line 1 column 2").
std::expected<std::vector<std::string>, std::string> read_string_array(std::string_view sanitized);

enum class ListSource { JsonArray, RepairedArray, TextList };

struct FallbackList {
  ListSource source = ListSource::RepairedArray;
  std::vector<std::string> items;  // may be empty only for TextList
};

// Steps 3 and 4, for when step 2 failed.
FallbackList read_fallback_list(const CleanedReply& reply);

struct ReplyList {
  CleanedReply text;
  ListSource source = ListSource::JsonArray;
  std::vector<std::string> items;
  // Step 2's error; empty when the strict reading succeeded (even with an empty array).
  std::string json_error;
};

// The whole chain.
ReplyList read_reply_list(std::string_view content);

// The keyword filter of brainstorming and competitor extraction: the candidate trimmed of
// white space, kept when it has 2 to 40 characters, holds none of `"[]{}` (leftovers of a
// broken JSON reply) and is written in the script `language` expects
// (is_keyword_in_language). Case is kept.
std::optional<std::string> accept_keyword(std::string_view candidate, std::string_view language);
std::vector<std::string> filter_keywords(const std::vector<std::string>& candidates,
                                         std::string_view language);

inline constexpr std::size_t kMinKeywordChars = 2;
inline constexpr std::size_t kMaxKeywordChars = 40;

// A list as a log field: ["a", "b \"c\""].
std::string debug_list(const std::vector<std::string>& items);

}  // namespace kavrel::ai
