// Byte-level pieces the JSON readers share: what a string may hold without a closer look,
// digits and hex digits, and reals from their text.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace kavrel::json::detail {

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any byte of the word needs a closer look inside a string: a quote, a backslash, a
// control character or a non-ASCII byte.
inline bool word_is_special(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t slash = w ^ (kOnes * '\\');
  const std::uint64_t t =
      ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((w - kOnes * 0x20) & ~w) | w;
  return (t & kHighs) != 0;
}

// The first byte at or after `p` that a string cannot take without a closer look (a quote, a
// backslash, a control character or a non-ASCII byte), or `end`. kWide: 32 bytes a step while
// there are that many (for readers whose strings are mostly long, such as URLs).
template <bool kWide = false>
inline const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  // Non-ASCII bytes have their high bit set already; the others are marked by the compares.
  auto special = [&](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, control), v), v))));
  };
  if constexpr (kWide) {
    while (end - p >= 32) {
      const std::uint32_t mask = special(p) | special(p + 16) << 16;
      if (mask != 0) return p + __builtin_ctz(mask);
      p += 32;
    }
  }
  while (end - p >= 16) {
    const std::uint32_t mask = special(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (word_is_special(w)) break;
    p += 8;
  }
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
  }
  return end;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the real written in [first, last) (already checked to be a JSON number). Values too
// large for a double are an error; values too small become zero.
bool to_double(const char* first, const char* last, double& value);

}  // namespace kavrel::json::detail
