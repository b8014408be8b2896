// Small UTF-8 routines for the parser's and writers' inner loops (kept inline for speed;
// the general helpers live in text/), and the quoting that the writers and error texts share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

namespace kavrel::json::utf8 {

// Length of the well-formed UTF-8 sequence starting at `p` (whose first byte is >= 0x80), or
// 0 when it is ill-formed or cut off by `end`. Strict: no overlong forms, no surrogates,
// nothing above U+10FFFF.
inline std::size_t valid_sequence_length(const char* p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const std::ptrdiff_t avail = end - p;
  const unsigned char b0 = s[0];
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    return (avail >= 2 && cont(s[1])) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3 || !cont(s[1]) || !cont(s[2])) return 0;
    if (b0 == 0xE0 && s[1] < 0xA0) return 0;   // overlong
    if (b0 == 0xED && s[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4 || !cont(s[1]) || !cont(s[2]) || !cont(s[3])) return 0;
    if (b0 == 0xF0 && s[1] < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && s[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Writes the scalar value `cp` (a valid, non-surrogate code point) as UTF-8 at `out`, which has
// room for 4 bytes; returns how many it wrote.
inline std::size_t encode(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Appends the scalar value `cp` (a valid, non-surrogate code point) as UTF-8.
inline void append(std::string& out, std::uint32_t cp) {
  char bytes[4];
  out.append(bytes, encode(cp, bytes));
}

// Decodes the well-formed sequence of `len` bytes at `p`.
inline std::uint32_t decode(const char* p, std::size_t len) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  switch (len) {
    case 2:
      return ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    case 3:
      return ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    case 4:
      return ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) |
             (s[3] & 0x3Fu);
    default:
      return s[0];
  }
}

// Appends `text` between double quotes, the one quoting routine of the writers and the error
// texts. A character for which `style.escapes(cp)` is true is replaced by what
// `style.write(out, cp)` appends; an ill-formed sequence becomes U+FFFD; everything else is
// copied as it is. With `Style::kAsciiOnly`, only ASCII characters are offered to the style
// (the others are copied without being decoded).
template <class Style>
void append_quoted(std::string& out, std::string_view text, const Style& style) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0x80) {
      len = valid_sequence_length(p, end);
      if (len == 0) {
        out.append(run, p);
        out.append("\xEF\xBF\xBD");
        const auto bad = text::decode_at(text, static_cast<std::size_t>(p - text.data()));
        p += bad.length > 0 ? bad.length : 1;
        run = p;
        continue;
      }
      if constexpr (Style::kAsciiOnly) {
        p += len;
        continue;
      }
      cp = decode(p, len);
    }
    if (!style.escapes(cp)) {
      p += len;
      continue;
    }
    out.append(run, p);
    style.write(out, cp);
    p += len;
    run = p;
  }
  out.append(run, p);
  out.push_back('"');
}

}  // namespace kavrel::json::utf8
