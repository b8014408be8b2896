// Cleaning and repair of model replies, and the two language helpers the prompts and
// keyword filters share. All functions are pure, stateless and thread-safe; positions and
// lengths are counted in bytes of the UTF-8 text, "white space" is Unicode White_Space.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::ai {

// Removes a markdown code fence ("```json" or "```" at the very first byte, "```" at the
// end) and trims the result. An opening fence without a closing one is kept.
std::string strip_markdown_fences(std::string_view text);

// Drops commas that sit right before "}" or "]" outside strings, then turns every raw
// control character (U+0000..U+001F, U+007F..U+009F) inside a string into one space.
std::string sanitize_json_control_chars(std::string_view text);

// Salvages a JSON array of strings that was cut off: cuts back (at most 199 bytes) to the
// last complete string and closes the array. None when nothing with at least one element
// can be read.
std::optional<std::vector<std::string>> repair_truncated_json_array(std::string_view text);

// Salvages a JSON object that was cut off: first by cutting back to a complete string
// value, then by closing an open string (at most 500 cuts each). None when no object with
// at least one member can be read. Logs a warning when it repairs.
std::optional<nlohmann::json> repair_truncated_json_object(std::string_view text);

// Reads a plain list, one item per line, dropping numbering, bullets and quotes. Items
// of 100 bytes or more are dropped.
std::vector<std::string> parse_text_list(std::string_view text);

// Removes heading marks, bold/underline markers and link targets from text bound for a
// plain-text store field.
std::string strip_markdown_from_text(std::string_view text);

// The English name of one of the 28 content language codes; any other text unchanged.
std::string lang_code_to_name(std::string_view code);

// Whether the keyword is written in the script its language expects: "ja" and "ko" need
// a CJK/kana/Hangul character, every other code needs none.
bool is_keyword_in_language(std::string_view keyword, std::string_view lang);

}  // namespace kavrel::ai
