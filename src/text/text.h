// Unicode helpers over UTF-8 byte strings: validation and lossy decoding, character
// boundaries and byte-budget cuts, scalar-value counts, White_Space trimming and
// splitting, and full case mapping (ICU, root locale).
//
// Every function accepts any bytes. On valid UTF-8 the results are exact; on invalid
// input each ill-formed sequence counts as one character, the same way `from_utf8_lossy`
// turns it into one U+FFFD, so nothing ever reads past the end or crashes.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::text {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// ---- UTF-8 structure -------------------------------------------------------------------

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above
// U+10FFFF, no truncated sequence).
bool is_valid_utf8(std::string_view bytes);

// Byte offset of the first ill-formed sequence, or npos when the whole input is valid.
std::size_t utf8_error_offset(std::string_view bytes);

// One decoded character: the scalar value (U+FFFD for an ill-formed sequence), the number
// of bytes it took (>= 1 unless at the end), and whether the bytes were well-formed.
struct Decoded {
  char32_t ch = 0;
  std::size_t length = 0;
  bool valid = true;
};

// Decodes the character starting at `offset` (offset < bytes.size()). Ill-formed input is
// consumed by maximal subparts, as the Unicode standard recommends (and Rust does).
Decoded decode_at(std::string_view bytes, std::size_t offset);

// Valid UTF-8 unchanged; every ill-formed sequence replaced by U+FFFD (EF BF BD).
std::string from_utf8_lossy(std::string_view bytes);

// The scalar values of `bytes` (lossy), and back. `encode_utf8` writes U+FFFD for a
// surrogate or a value above U+10FFFF.
std::u32string to_utf32(std::string_view bytes);
std::string to_utf8(std::u32string_view chars);
void append_utf8(std::string& out, char32_t ch);
std::string encode_utf8(char32_t ch);

// ---- Counting, boundaries and cuts -----------------------------------------------------

// Number of Unicode scalar values (characters, not bytes, not grapheme clusters).
std::size_t char_count(std::string_view text);

// The UTF-16 offset (code units, as JavaScript strings count) of the character at
// `char_index` (a count of scalar values; past the end gives the text's whole UTF-16 length).
// Characters above U+FFFF count two; an ill-formed sequence counts one, like its U+FFFD.
// The AI counts text positions in characters, slides in UTF-16: convert where they meet.
std::size_t utf16_offset(std::string_view text, std::size_t char_index);

// True at 0, at size(), and at the first byte of every character.
bool is_char_boundary(std::string_view text, std::size_t index);

// The nearest boundary at or before / at or after `index` (index is clamped to size()).
std::size_t floor_char_boundary(std::string_view text, std::size_t index);
std::size_t ceil_char_boundary(std::string_view text, std::size_t index);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_prefix_bytes(std::string_view text, std::size_t max_bytes);

// The longest suffix of at most `max_bytes` bytes that starts on a character boundary.
std::string_view cut_suffix_bytes(std::string_view text, std::size_t max_bytes);

// The first `max_chars` characters (the whole text when it is shorter).
std::string_view truncate_chars(std::string_view text, std::size_t max_chars);

// The last `max_chars` characters (the whole text when it is shorter).
std::string_view last_chars(std::string_view text, std::size_t max_chars);

// ---- White_Space ---------------------------------------------------------------------

// The Unicode White_Space property (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Not U+200B or U+FEFF.
bool is_white_space(char32_t ch);

// Removes White_Space from both ends / the start / the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The texts between runs of White_Space; no empty ones (an all-space text gives none).
std::vector<std::string_view> split_whitespace(std::string_view text);

// ---- Case ------------------------------------------------------------------------------

// Full case mappings in the root locale (context-sensitive where Unicode says so):
// "ß" -> "SS", "İ" -> "i̇" (i + U+0307), final sigma "ΟΔΟΣ" -> "οδος". Invalid input is
// decoded lossily first.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Full case folding (root locale): the form to compare or key text without regard to case.
std::string fold_case(std::string_view text);

// Equality under full case folding: "Straße" equals "STRASSE".
bool equals_ignore_case(std::string_view a, std::string_view b);

// ---- Text files ------------------------------------------------------------------------

// The whole content of a text file: nullopt when it is missing, unreadable, not a regular
// file (symbolic links are followed; a folder, or a pipe that would never end, is refused
// without waiting) or not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// A path as it goes into a file: URI: ASCII letters, digits, "-", ".", "_", "~" and "/" stay,
// every other byte becomes "%" and two upper-case hex digits (so "#", "?", "%" and spaces
// can't end or change the URI).
std::string percent_encode_path(std::string_view path);

// ---- Base64 ----------------------------------------------------------------------------

// RFC 4648 base64 with the standard alphabet, strictly: padding required, no white space, no
// set bits past the data. Errors: "Invalid symbol {byte}, offset {i}.", "Invalid input
// length.", "Invalid last symbol, offset {i}.".
std::expected<std::string, std::string> base64_decode_strict(std::string_view text);

}  // namespace kavrel::text
