// UTF-8 structure: decoding by maximal subparts, boundaries, cuts and counts.
#include <cstdint>

#include "text/text.h"

namespace kavrel::text {
namespace {

// Plain char may be signed; without the cast 0xC3 would compare as negative and fail the range
// tests below.
inline unsigned char byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Decoded decode_at(std::string_view bytes, std::size_t offset) {
  const std::size_t size = bytes.size();
  // Length 0 appears only here. A loop that advances by the length would stall on it, so callers
  // test the offset against the size first.
  if (offset >= size) return Decoded{kReplacementChar, 0, false};
  const unsigned char b0 = byte_at(bytes, offset);
  if (b0 < 0x80) return Decoded{b0, 1, true};

  // Expected length and the allowed range of the second byte (Unicode Table 3-7); the
  // narrower second-byte ranges exclude overlongs, surrogates and values past U+10FFFF.
  std::size_t need = 0;
  // These limits hold for the second byte alone; later bytes take the full 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    // E0 followed by 80 to 9F would spell a value below U+0800, which fits in two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    // ED followed by A0 to BF would spell U+D800 to U+DFFF, the surrogates.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or F5 to FF can't begin a character, so one byte is
    // consumed and decoding resumes at the next.
    return Decoded{kReplacementChar, 1, false};
  }

  for (std::size_t k = 1; k < need; ++k) {
    // The text ends inside the character: the k bytes present count as one ill-formed character,
    // so E2 82 at the end has length 2.
    if (offset + k >= size) return Decoded{kReplacementChar, k, false};
    const unsigned char b = byte_at(bytes, offset + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    // The offending byte is left unconsumed because it may start the next character: E2 82 41
    // gives length 2, and the following call finds "A".
    if (b < min || b > max) return Decoded{kReplacementChar, k, false};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return Decoded{cp, need, true};
}

std::size_t utf8_error_offset(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII runs.
    if (byte_at(bytes, i) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode_at(bytes, i);
    if (!d.valid) return i;
    i += d.length;
  }
  return std::string_view::npos;
}

bool is_valid_utf8(std::string_view bytes) {
  return utf8_error_offset(bytes) == std::string_view::npos;
}

void append_utf8(std::string& out, char32_t ch) {
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = kReplacementChar;
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

std::string encode_utf8(char32_t ch) {
  std::string out;
  append_utf8(out, ch);
  return out;
}

std::string from_utf8_lossy(std::string_view bytes) {
  const std::size_t first_error = utf8_error_offset(bytes);
  if (first_error == std::string_view::npos) return std::string(bytes);
  std::string out(bytes.substr(0, first_error));
  // A replacement takes three bytes and may stand for a single one, so the result can outgrow the
  // input; the extra 8 covers a few of these and the string grows by itself after that.
  out.reserve(bytes.size() + 8);
  std::size_t i = first_error;
  while (i < bytes.size()) {
    const Decoded d = decode_at(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      append_utf8(out, kReplacementChar);
    }
    i += d.length;
  }
  return out;
}

std::u32string to_utf32(std::string_view bytes) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count is an upper bound and the loop never
  // reallocates.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    out.push_back(d.ch);
    i += d.length;
  }
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const unsigned char b = byte_at(text, i);
    i += b < 0x80 ? 1 : decode_at(text, i).length;
  }
  return count;
}

std::size_t utf16_offset(std::string_view text, std::size_t char_index) {
  std::size_t units = 0;
  std::size_t i = 0;
  for (std::size_t n = 0; n < char_index && i < text.size(); ++n) {
    const unsigned char b = byte_at(text, i);
    if (b < 0x80) {
      ++i;
      ++units;
      continue;
    }
    const auto decoded = decode_at(text, i);
    i += decoded.length;
    // Only a valid character above U+FFFF needs a surrogate pair: in "a😀b", char_index 2 gives 1 +
    // 2 = 3 units.
    units += decoded.valid && decoded.ch > 0xFFFF ? 2 : 1;
  }
  return units;
}

// A lead or ASCII byte always starts a character: a maximal subpart is a lead byte followed
// by continuation bytes only. A continuation byte starts one only when it is stray, that is
// when the subpart of the nearest lead byte before it (at most three back) ends before it.
bool is_char_boundary(std::string_view text, std::size_t index) {
  // Must come before byte_at, since there is no byte to look at when index equals the size.
  if (index == 0 || index == text.size()) return true;
  if (index > text.size()) return false;
  if (!is_continuation(byte_at(text, index))) return true;
  for (std::size_t back = 1; back <= 3 && back <= index; ++back) {
    const std::size_t j = index - back;
    if (!is_continuation(byte_at(text, j))) {
      // The index is a boundary if the lead byte's sequence ends at or before it. In E2 82 AC,
      // index 2 finds the lead at 0 with length 3, so it is inside; in 41 80, index 1 finds length
      // 1, so the stray 80 starts a character.
      return j + decode_at(text, j).length <= index;
    }
  }
  // No lead byte within reach, so the byte at index belongs to no sequence and counts as a
  // character of its own.
  return true;
}

// The loop can't run below zero, because 0 is a boundary; ceil_char_boundary likewise stops at
// size().
std::size_t floor_char_boundary(std::string_view text, std::size_t index) {
  if (index >= text.size()) return text.size();
  while (!is_char_boundary(text, index)) --index;
  return index;
}

std::size_t ceil_char_boundary(std::string_view text, std::size_t index) {
  if (index >= text.size()) return text.size();
  while (!is_char_boundary(text, index)) ++index;
  return index;
}

// For "é€" (2 + 3 bytes) and a limit of 4, offset 4 lies inside "€", so the cut falls back to 2
// and leaves "é".
std::string_view cut_prefix_bytes(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, floor_char_boundary(text, max_bytes));
}

std::string_view cut_suffix_bytes(std::string_view text, std::size_t max_bytes) {
  // Also keeps the subtraction below from wrapping around.
  if (max_bytes >= text.size()) return text;
  // Rounds up, so the suffix shrinks rather than exceeds the limit: "é€" with a limit of 2 starts
  // at 3, moves to 5 and gives an empty view.
  return text.substr(ceil_char_boundary(text, text.size() - max_bytes));
}

std::string_view truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) {
    const unsigned char b = byte_at(text, i);
    i += b < 0x80 ? 1 : decode_at(text, i).length;
  }
  return text.substr(0, i);
}

std::string_view last_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = text.size();
  for (std::size_t n = 0; n < max_chars && i > 0; ++n) {
    // i is a boundary, so the nearest boundary at or before i - 1 is the start of the character
    // that ends at i.
    i = floor_char_boundary(text, i - 1);
  }
  return text.substr(i);
}

}  // namespace kavrel::text
