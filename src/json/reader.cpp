#include "json/reader.h"

#include "json/utf8.h"

namespace kavrel::json::detail {

namespace {

bool hex4(const char* p, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p[i]);
    if (h < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(h);
  }
  return true;
}

// The `\uXXXX` escape at `p` (a surrogate only as the first half of a pair, followed by its
// second): the code point it stands for and the byte after it, or null when it is not one.
const char* unicode_escape_at(const char* p, const char* end, std::uint32_t& code_point) {
  std::uint32_t n = 0;
  if (end - p < 6 || p[1] != 'u' || !hex4(p + 2, n)) return nullptr;
  p += 6;
  if (n >= 0xDC00 && n <= 0xDFFF) return nullptr;
  if (n >= 0xD800 && n <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, low)) return nullptr;
    if (low < 0xDC00 || low > 0xDFFF) return nullptr;
    p += 6;
    n = (((n - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
  }
  code_point = n;
  return p;
}

// The closing quote of the string whose bytes start at `p`: the first quote after an even run
// of backslashes (only a valid string's escapes pair up like this, and the bytes up to it are
// checked afterwards), or null.
const char* closing_quote(const char* p, const char* end) {
  for (;;) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    while (end - p >= 16) {
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), quote)));
      if (mask != 0) {
        p += __builtin_ctz(mask);
        break;
      }
      p += 16;
    }
#endif
    while (p < end && *p != '"') ++p;
    if (p == end) return nullptr;
    const char* q = p;
    while (q[-1] == '\\') --q;  // the opening quote stops this
    if (((p - q) & 1) == 0) return p;
    ++p;
  }
}

// Writes the value of the string bytes [p, end) at `dst` (room for end - p bytes: a value is
// never longer than its escaped form) while checking them as the parser does; returns the end
// of what it wrote, or null when they are not a valid string.
char* unescape_checked(const char* p, const char* end, char* dst) {
  for (;;) {
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
      // Quotes here are escaped ones: their backslash comes first.
      const __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(_mm_min_epu8(v, control), v)),
          v);
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask != 0) {
        const int at = __builtin_ctz(mask);
        p += at;
        dst += at;
        break;
      }
      p += 16;
      dst += 16;
    }
#endif
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '\\' || c < 0x20 || c >= 0x80) break;
      *dst++ = *p++;
    }
    if (p == end) return dst;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      if (end - p < 2) return nullptr;
      if (const char simple = kSimpleEscapes[static_cast<unsigned char>(p[1])]) {
        *dst++ = simple;
        p += 2;
        continue;
      }
      std::uint32_t n = 0;
      p = unicode_escape_at(p, end, n);
      if (p == nullptr) return nullptr;
      dst += utf8::encode(n, dst);
      continue;
    }
    if (c < 0x20) return nullptr;
    do {
      const std::size_t len = utf8::valid_sequence_length(p, end);
      if (len == 0) return nullptr;
      std::memcpy(dst, p, len);
      p += len;
      dst += len;
    } while (p < end && static_cast<unsigned char>(*p) >= 0x80);
  }
}

}  // namespace

bool Reader::string_into(std::string& out) {
  skip_ws();
  if (p_ == end_ || *p_ != '"') return false;
  const char* start = p_ + 1;
  const char* close = closing_quote(start, end_);
  if (close == nullptr) return false;
  bool ok = true;
  out.resize_and_overwrite(static_cast<std::size_t>(close - start), [&](char* data, std::size_t) {
    char* written = unescape_checked(start, close, data);
    ok = written != nullptr;
    return ok ? static_cast<std::size_t>(written - data) : 0;
  });
  p_ = close + 1;
  return ok;
}

// Integers stay integers while they fit; "-0", a fraction, an exponent or an integer beyond 64
// bits makes a real (as in the parser).
bool Reader::number(Number& out) {
  skip_ws();
  if (p_ == end_) return false;
  const char* start = p_;
  const bool positive = *p_ != '-';
  if (!positive) ++p_;
  if (p_ == end_) return false;
  const char first = *p_++;
  std::uint64_t significand = 0;
  bool overflow = false;
  bool real = false;
  if (first == '0') {
    if (p_ < end_ && is_digit(*p_)) return false;
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (p_ < end_ && is_digit(*p_)) {
      const auto digit = static_cast<std::uint64_t>(*p_ - '0');
      if (!overflow) {
        if (significand > (UINT64_MAX - digit) / 10) {
          overflow = true;
        } else {
          significand = significand * 10 + digit;
        }
      }
      ++p_;
    }
  } else {
    return false;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    const char* digits = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    if (p_ == digits) return false;
    real = true;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !is_digit(*p_++)) return false;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    real = true;
  }
  if (!real && !overflow) {
    if (positive) {
      out.kind = Kind::Unsigned;
      out.u = significand;
      return true;
    }
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = Kind::Signed;
      out.i = static_cast<std::int64_t>(0 - significand);
      return true;
    }
    if (significand == 0) {
      out.kind = Kind::Real;
      out.d = -0.0;
      return true;
    }
  }
  out.kind = Kind::Real;
  return to_double(start, p_, out.d);
}

bool Reader::skip() {
  skip_ws();
  if (p_ == end_) return false;
  switch (*p_) {
    case '"': {
      std::string_view raw;
      bool escaped = false;
      return string_body(raw, escaped);
    }
    case '[':
      return skip_container(']');
    case '{':
      return skip_container('}');
    case 'n':
      return literal("null");
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    default: {
      Number n;
      return number(n);
    }
  }
}

bool Reader::skip_container(char close) {
  if (++depth_ >= kMaxDepth) return false;
  ++p_;
  const bool object = close == '}';
  for (int more = first(close); more != 0; more = next(close)) {
    if (more < 0) return false;
    if (object) {
      std::string_view key;
      bool escaped = false;
      if (*p_ != '"' || !string_body(key, escaped)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
    }
    if (!skip()) return false;
  }
  return true;
}

// At a backslash that does not start a one-character escape: only `\uXXXX` is left, and a
// surrogate only as the first half of a pair.
bool Reader::unicode_escape() {
  std::uint32_t unused = 0;
  const char* after = unicode_escape_at(p_, end_, unused);
  if (after == nullptr) return false;
  p_ = after;
  return true;
}

bool Reader::utf8_run() {
  do {
    const std::size_t len = utf8::valid_sequence_length(p_, end_);
    if (len == 0) return false;
    p_ += len;
  } while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x80);
  return true;
}

}  // namespace kavrel::json::detail
