// The JSON parser. One recursive-descent core builds three kinds of values: nlohmann::json,
// nlohmann::ordered_json, and the compact document (json/document.h) that record decoding
// from text reads. Error texts and
// positions are the ones users of the classic Rust JSON library know, so a message reads the
// same whichever way a text reached us.
#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json.h"
#include "json/record.h"
#include "json/utf8.h"

namespace kavrel::json {
namespace {

enum class Code {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

const char* message_of(Code code) {
  switch (code) {
    case Code::EofWhileParsingList:
      return "EOF while parsing a list";
    case Code::EofWhileParsingObject:
      return "EOF while parsing an object";
    case Code::EofWhileParsingString:
      return "EOF while parsing a string";
    case Code::EofWhileParsingValue:
      return "EOF while parsing a value";
    case Code::ExpectedColon:
      return "expected `:`";
    case Code::ExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case Code::ExpectedSomeIdent:
      return "expected ident";
    case Code::ExpectedSomeValue:
      return "expected value";
    case Code::InvalidEscape:
      return "invalid escape";
    case Code::InvalidNumber:
      return "invalid number";
    case Code::NumberOutOfRange:
      return "number out of range";
    case Code::InvalidUnicodeCodePoint:
      return "invalid unicode code point";
    case Code::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeAString:
      return "key must be a string";
    case Code::LoneLeadingSurrogateInHexEscape:
      return "lone leading surrogate in hex escape";
    case Code::TrailingComma:
      return "trailing comma";
    case Code::TrailingCharacters:
      return "trailing characters";
    case Code::UnexpectedEndOfHexEscape:
      return "unexpected end of hex escape";
    case Code::RecursionLimitExceeded:
      return "recursion limit exceeded";
  }
  return "";
}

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

// Whether the whole text is well-formed UTF-8: ASCII 64 bytes at a time where the processor
// allows it, the rest one sequence at a time. When it is, strings are read without looking at
// their non-ASCII bytes.
bool all_valid_utf8(const char* p, const char* end) {
  while (p < end) {
#if defined(__SSE2__)
    while (end - p >= 64) {
      const auto* v = reinterpret_cast<const __m128i*>(p);
      const __m128i any =
          _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                       _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
      if (_mm_movemask_epi8(any) != 0) break;
      p += 64;
    }
    // Straight to the first non-ASCII byte of the next sixteen.
    while (end - p >= 16) {
      const auto high = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
      if (high != 0) {
        p += __builtin_ctz(high);
        break;
      }
      p += 16;
    }
#endif
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    // A run of non-ASCII text (one language's letters) is checked sequence by sequence
    // without going back to the block loop between them.
    while (p < end && static_cast<unsigned char>(*p) >= 0x80) {
      const std::size_t len = utf8::valid_sequence_length(p, end);
      if (len == 0) return false;
      p += len;
    }
  }
  return true;
}

// The first quote, backslash or control character at or after `p`, or `end`: the bytes a
// string of well-formed UTF-8 runs over without a closer look.
inline const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
  }
  return end;
}

// What each one-character escape stands for (0: not one of them; `\u` is read apart).
constexpr auto kSimpleEscapes = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class V>
constexpr bool kPositioned = std::is_same_v<V, detail::Document>;

using Tag = detail::Document::Tag;

template <class V>
class Parser {
 public:
  explicit Parser(std::string_view text)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        valid_utf8_(all_valid_utf8(begin_, end_)) {}

  bool parse_document(V& out) {
    if (!parse_value(out)) return false;
    skip_ws();
    if (p_ != end_) return fail_peek(Code::TrailingCharacters);
    return true;
  }

  std::string error_message(std::string_view text) const {
    return std::string(message_of(code_)) + detail::position_suffix(text, error_offset_);
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  // Checked once for the whole text; when it fails, strings check their bytes one by one so
  // that the error names the string it is in.
  const bool valid_utf8_;
  std::size_t depth_ = 0;
  std::size_t start_ = 0;  // offset of the value being read
  bool escaped_ = false;   // whether the last string read had an escape
  Code code_ = Code::ExpectedSomeValue;
  std::size_t error_offset_ = 0;

  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  // An error where the reader stands (after what it consumed).
  bool fail_at(Code code) {
    code_ = code;
    error_offset_ = offset();
    return false;
  }
  // An error about the byte the reader is looking at: placed just past it.
  bool fail_peek(Code code) {
    code_ = code;
    error_offset_ = p_ < end_ ? offset() + 1 : offset();
    return false;
  }

  void skip_ws() {
    // Compact texts mostly have none. (Runs in indented texts are a few bytes: a byte loop
    // beats classifying 16 bytes at once there.)
    if (p_ == end_ || static_cast<unsigned char>(*p_) > ' ') return;
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++p_;
      } else {
        break;
      }
    }
  }

  bool parse_ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
      if (p_ == end_) return fail_at(Code::EofWhileParsingValue);
      if (*p_++ != *rest) return fail_at(Code::ExpectedSomeIdent);
    }
    return true;
  }

  bool parse_value(V& out) {
    skip_ws();
    if (p_ == end_) return fail_peek(Code::EofWhileParsingValue);
    start_ = offset();
    bool ok = true;
    switch (*p_) {
      case 'n':
        ++p_;
        ok = parse_ident("ull");
        if (ok) set_null(out);
        break;
      case 't':
        ++p_;
        ok = parse_ident("rue");
        if (ok) set_bool(out, true);
        break;
      case 'f':
        ++p_;
        ok = parse_ident("alse");
        if (ok) set_bool(out, false);
        break;
      case '-':
        ++p_;
        ok = parse_number(out, false);
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        ok = parse_number(out, true);
        break;
      case '"': {
        if constexpr (kPositioned<V>) {
          ok = push_string(out);
        } else {
          ++p_;
          std::string s;
          ok = parse_string(s);
          if (ok) set_string(out, std::move(s));
        }
        break;
      }
      case '[':
        ok = parse_array(out);
        break;
      case '{':
        ok = parse_object(out);
        break;
      default:
        return fail_peek(Code::ExpectedSomeValue);
    }
    return ok;
  }

  bool enter() {
    if (++depth_ >= kMaxDepth) return fail_peek(Code::RecursionLimitExceeded);
    return true;
  }

  bool parse_array(V& out) {
    if constexpr (kPositioned<V>) {
      return push_container(out, false);
    } else {
      return parse_items(out);
    }
  }

  bool parse_items(V& out) {
    if (!enter()) return false;
    ++p_;
    auto& items = make_array(out);
    skip_ws();
    if (p_ == end_) return fail_peek(Code::EofWhileParsingList);
    if (*p_ == ']') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      items.emplace_back();
      if (!parse_value(items.back())) return false;
      skip_ws();
      if (p_ == end_) return fail_peek(Code::EofWhileParsingList);
      const char c = *p_;
      if (c == ']') {
        ++p_;
        break;
      }
      if (c != ',') return fail_peek(Code::ExpectedListCommaOrEnd);
      ++p_;
      skip_ws();
      if (p_ == end_) return fail_peek(Code::EofWhileParsingValue);
      if (*p_ == ']') return fail_peek(Code::TrailingComma);
    }
    --depth_;
    return true;
  }

  bool parse_object(V& out) {
    if constexpr (kPositioned<V>) {
      return push_container(out, true);
    } else {
      return parse_members(out);
    }
  }

  bool parse_members(V& out) {
    if (!enter()) return false;
    ++p_;
    auto& members = make_object(out);
    skip_ws();
    if (p_ == end_) return fail_peek(Code::EofWhileParsingObject);
    if (*p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    std::string key;
    for (;;) {
      if (*p_ != '"') return fail_peek(Code::KeyMustBeAString);
      ++p_;
      key.clear();
      if (!parse_string(key)) return false;
      skip_ws();
      if (p_ == end_) return fail_peek(Code::EofWhileParsingObject);
      if (*p_ != ':') return fail_peek(Code::ExpectedColon);
      ++p_;
      V* slot;
      if constexpr (std::is_same_v<V, Json>) {
        auto [it, inserted] = members.try_emplace(std::move(key));
        if (!inserted) it->second = nullptr;
        slot = &it->second;
      } else {
        auto [it, inserted] = members.emplace(std::move(key), nullptr);
        if (!inserted) it->second = nullptr;
        slot = &it->second;
      }
      if (!parse_value(*slot)) return false;
      skip_ws();
      if (p_ == end_) return fail_peek(Code::EofWhileParsingObject);
      const char c = *p_;
      if (c == '}') {
        ++p_;
        break;
      }
      if (c != ',') return fail_peek(Code::ExpectedObjectCommaOrEnd);
      ++p_;
      skip_ws();
      if (p_ == end_) return fail_peek(Code::EofWhileParsingValue);
      if (*p_ == '}') return fail_peek(Code::TrailingComma);
    }
    --depth_;
    return true;
  }

  // Numbers: integers stay integers while they fit (unsigned when not negative); "-0", a
  // fraction, an exponent or an integer beyond 64 bits makes a real.
  bool parse_number(V& out, bool positive) {
    const char* start = positive ? p_ : p_ - 1;
    if (p_ == end_) return fail_at(Code::EofWhileParsingValue);
    const char first = *p_++;
    std::uint64_t significand = 0;
    bool overflow = false;
    bool real = false;
    if (first == '0') {
      if (p_ < end_ && is_digit(*p_)) return fail_peek(Code::InvalidNumber);
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<std::uint64_t>(first - '0');
      while (p_ < end_ && is_digit(*p_)) {
        const auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (!overflow) {
          if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            overflow = true;
          } else {
            significand = significand * 10 + digit;
          }
        }
        ++p_;
      }
    } else {
      return fail_at(Code::InvalidNumber);
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      const char* digits = p_;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      if (p_ == digits) {
        return fail_peek(p_ < end_ ? Code::InvalidNumber : Code::EofWhileParsingValue);
      }
      real = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return fail_at(Code::EofWhileParsingValue);
      if (!is_digit(*p_++)) return fail_at(Code::InvalidNumber);
      while (p_ < end_ && is_digit(*p_)) ++p_;
      real = true;
    }
    if (!real && !overflow) {
      if (positive) {
        set_unsigned(out, significand);
        return true;
      }
      if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        set_signed(out, static_cast<std::int64_t>(0 - significand));
        return true;
      }
      if (significand == 0) {
        set_real(out, -0.0);
        return true;
      }
    }
    double value = 0;
    if (!to_double(start, p_, value)) return fail_at(Code::NumberOutOfRange);
    set_real(out, value);
    return true;
  }

  // Reads the real written in [first, last) (already checked to be a JSON number). Values too
  // large for a double are an error; values too small become zero.
  static bool to_double(const char* first, const char* last, double& value) {
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc()) return value - value == 0;  // finite
    // Out of range: tell overflow from underflow by the decimal exponent.
    const bool negative = *first == '-';
    const char* p = negative ? first + 1 : first;
    long long int_digits = 0;  // significant digits before the point
    long long lead_zeros = 0;  // zeros right after the point before the first significant digit
    bool seen_nonzero = false;
    for (; p < last && is_digit(*p); ++p) {
      if (*p != '0') seen_nonzero = true;
      if (seen_nonzero) ++int_digits;
    }
    if (p < last && *p == '.') {
      for (++p; p < last && is_digit(*p); ++p) {
        if (*p != '0') seen_nonzero = true;
        if (!seen_nonzero) ++lead_zeros;
      }
    }
    long long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
      ++p;
      bool exp_negative = false;
      if (*p == '+' || *p == '-') exp_negative = *p++ == '-';
      for (; p < last; ++p) {
        if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
      }
      if (exp_negative) exponent = -exponent;
    }
    const long long magnitude = int_digits > 0 ? exponent + int_digits : exponent - lead_zeros;
    if (!seen_nonzero || magnitude < 0) {
      value = negative ? -0.0 : 0.0;
      return true;
    }
    return false;
  }

  // Reads a string body (the opening quote already consumed) into `out`. With `lazy`, a string
  // without escapes is left out of `out` (escaped_ tells which happened).
  bool parse_string(std::string& out, bool lazy = false) {
    escaped_ = false;
    if (valid_utf8_) {
      // Most strings have no escape: one scan to the closing quote.
      const char* close = skip_plain(p_, end_);
      if (close < end_ && *close == '"') {
        if (!lazy) out.append(p_, close);
        p_ = close + 1;
        return true;
      }
    }
    const char* run = p_;
    bool bad_utf8 = false;
    for (;;) {
      if (valid_utf8_) {
        p_ = skip_plain(p_, end_);
      } else {
        while (end_ - p_ >= 8) {
          std::uint64_t w;
          std::memcpy(&w, p_, 8);
          if (word_is_special(w)) break;
          p_ += 8;
        }
      }
      if (p_ == end_) return fail_at(Code::EofWhileParsingString);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (!lazy || escaped_) out.append(run, p_);
        ++p_;
        if (bad_utf8) return fail_at(Code::InvalidUnicodeCodePoint);
        return true;
      }
      if (c == '\\') {
        escaped_ = true;
        if (end_ - p_ >= 2) {
          if (const char simple = kSimpleEscapes[static_cast<unsigned char>(p_[1])]) {
            // The run with the backslash, which then becomes the escaped character.
            out.append(run, p_ + 1);
            out.back() = simple;
            p_ += 2;
            run = p_;
            continue;
          }
        }
        out.append(run, p_);
        ++p_;
        if (!parse_escape(out)) return false;
        run = p_;
      } else if (c < 0x20) {
        ++p_;
        return fail_at(Code::ControlCharacterWhileParsingString);
      } else if (c >= 0x80) {
        const std::size_t len = utf8::valid_sequence_length(p_, end_);
        if (len == 0) {
          bad_utf8 = true;
          ++p_;
        } else {
          p_ += len;
        }
      } else {
        ++p_;
      }
    }
  }

  bool parse_escape(std::string& out) {
    if (p_ == end_) return fail_at(Code::EofWhileParsingString);
    switch (*p_++) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return parse_unicode_escape(out);
      default:
        return fail_at(Code::InvalidEscape);
    }
  }

  bool hex_escape(std::uint32_t& value) {
    if (end_ - p_ < 4) {
      p_ = end_;
      return fail_at(Code::EofWhileParsingString);
    }
    value = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) ok = false;
      value = (value << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
    }
    p_ += 4;
    if (!ok) return fail_at(Code::InvalidEscape);
    return true;
  }

  bool parse_unicode_escape(std::string& out) {
    std::uint32_t n = 0;
    if (!hex_escape(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail_at(Code::LoneLeadingSurrogateInHexEscape);
    if (n >= 0xD800 && n <= 0xDBFF) {
      if (p_ == end_) return fail_at(Code::EofWhileParsingString);
      if (*p_++ != '\\') return fail_at(Code::UnexpectedEndOfHexEscape);
      if (p_ == end_) return fail_at(Code::EofWhileParsingString);
      if (*p_++ != 'u') return fail_at(Code::UnexpectedEndOfHexEscape);
      std::uint32_t low = 0;
      if (!hex_escape(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail_at(Code::LoneLeadingSurrogateInHexEscape);
      n = (((n - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
    }
    utf8::append(out, n);
    return true;
  }

  // ---- The compact document ----

  void push_word(detail::Document& doc, Tag tag, std::uint64_t payload = 0) {
    doc.push(detail::Document::make_word(tag, start_, payload));
  }
  void push_wide(detail::Document& doc, Tag tag, std::uint64_t second) {
    push_word(doc, tag);
    doc.push(second);
  }

  bool push_string(detail::Document& doc) {
    const std::size_t start = start_;
    ++p_;
    std::string& buffer = doc.strings();
    const std::size_t from = buffer.size();
    if (!parse_string(buffer, true)) return false;
    start_ = start;
    std::size_t length = static_cast<std::size_t>(p_ - begin_) - start - 2;
    if (!escaped_ && length <= detail::Document::kPayloadMask) {
      push_word(doc, Tag::TextString, length);
      return true;
    }
    if (!escaped_) buffer.append(begin_ + start + 1, length);  // too long for a payload
    length = buffer.size() - from;
    push_wide(doc, Tag::CopiedString, (static_cast<std::uint64_t>(from) << 32) | length);
    return true;
  }

  bool push_container(detail::Document& doc, bool object) {
    if (!enter()) return false;
    const std::size_t start = start_;
    ++p_;
    skip_ws();
    if (p_ == end_) {
      return fail_peek(object ? Code::EofWhileParsingObject : Code::EofWhileParsingList);
    }
    const char close = object ? '}' : ']';
    if (*p_ == close) {
      ++p_;
      --depth_;
      push_word(doc, object ? Tag::EmptyObject : Tag::EmptyArray);
      return true;
    }
    const std::uint32_t at = doc.size();
    push_wide(doc, object ? Tag::Object : Tag::Array, 0);
    std::uint64_t count = 0;
    for (;;) {
      if (object) {
        if (*p_ != '"') return fail_peek(Code::KeyMustBeAString);
        start_ = offset();
        if (!push_string(doc)) return false;
        skip_ws();
        if (p_ == end_) return fail_peek(Code::EofWhileParsingObject);
        if (*p_ != ':') return fail_peek(Code::ExpectedColon);
        ++p_;
      }
      if (!parse_value(doc)) return false;
      ++count;
      skip_ws();
      if (p_ == end_) {
        return fail_peek(object ? Code::EofWhileParsingObject : Code::EofWhileParsingList);
      }
      const char c = *p_;
      if (c == close) {
        ++p_;
        break;
      }
      if (c != ',') {
        return fail_peek(object ? Code::ExpectedObjectCommaOrEnd : Code::ExpectedListCommaOrEnd);
      }
      ++p_;
      skip_ws();
      if (p_ == end_) return fail_peek(Code::EofWhileParsingValue);
      if (*p_ == close) return fail_peek(Code::TrailingComma);
    }
    --depth_;
    doc.set(at, detail::Document::make_word(object ? Tag::Object : Tag::Array, start));
    doc.set(at + 1, (static_cast<std::uint64_t>(doc.size()) << 32) | count);
    return true;
  }

  // ---- Builders ----
  void set_null(V& out) {
    if constexpr (kPositioned<V>) {
      push_word(out, Tag::Null);
    } else {
      out = nullptr;
    }
  }
  void set_bool(V& out, bool b) {
    if constexpr (kPositioned<V>) {
      push_word(out, b ? Tag::True : Tag::False);
    } else {
      out = b;
    }
  }
  void set_unsigned(V& out, std::uint64_t u) {
    if constexpr (kPositioned<V>) {
      if (u <= detail::Document::kPayloadMask) {
        push_word(out, Tag::SmallUnsigned, u);
      } else {
        push_wide(out, Tag::Unsigned, u);
      }
    } else {
      out = u;
    }
  }
  void set_signed(V& out, std::int64_t i) {
    if constexpr (kPositioned<V>) {
      const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(i);
      if (magnitude <= detail::Document::kPayloadMask) {
        push_word(out, Tag::SmallNegative, magnitude);
      } else {
        push_wide(out, Tag::Signed, static_cast<std::uint64_t>(i));
      }
    } else {
      out = i;
    }
  }
  void set_real(V& out, double d) {
    if constexpr (kPositioned<V>) {
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      push_wide(out, Tag::Real, bits);
    } else {
      out = d;
    }
  }
  static void set_string(V& out, std::string&& s) { out = std::move(s); }
  static auto& make_array(V& out) {
    out = V::array();
    return out.template get_ref<typename V::array_t&>();
  }
  static auto& make_object(V& out) {
    out = V::object();
    return out.template get_ref<typename V::object_t&>();
  }
};

template <class V>
std::expected<V, std::string> parse_as(std::string_view text) {
  V out;
  Parser<V> parser(text);
  if (!parser.parse_document(out)) return std::unexpected(parser.error_message(text));
  return out;
}

}  // namespace

std::expected<Json, std::string> parse(std::string_view text) { return parse_as<Json>(text); }

std::expected<OrderedJson, std::string> parse_ordered(std::string_view text) {
  return parse_as<OrderedJson>(text);
}

namespace {

// The bytes the allocator takes for a request of `n` bytes (glibc: an 8-byte header, 16-byte
// steps, 32 bytes at least).
constexpr std::size_t block(std::size_t n) {
  return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

// The heap bytes the nlohmann tree of `node` takes besides the node's own slot; stops adding
// once `limit` is passed.
std::size_t tree_bytes(const detail::Node& node, std::size_t limit) {
  using detail::Kind;
  auto string_bytes = [](std::size_t length) {
    return length < 16 ? 0 : block(length + 1);  // shorter ones fit in the string object
  };
  std::size_t total = 0;
  switch (node.kind()) {
    case Kind::String:
      return block(sizeof(std::string)) + string_bytes(node.str().size());
    case Kind::Array:
      total = block(sizeof(Json::array_t));
      if (node.size() > 0) total += block(node.size() * sizeof(Json));
      node.for_each_item([&](const detail::Node& item) {
        total += tree_bytes(item, limit);
        return total <= limit;
      });
      return total;
    case Kind::Object:
      total = block(sizeof(Json::object_t));
      node.for_each_member([&](const detail::Node& key, const detail::Node& value) {
        // A map node: the tree links (32 bytes), the key and the value.
        total += block(32 + sizeof(Json::object_t::value_type)) + string_bytes(key.str().size()) +
                 tree_bytes(value, limit);
        return total <= limit;
      });
      return total;
    default:
      return 0;
  }
}

}  // namespace

std::expected<Json, std::string> parse_reply(std::string_view text) {
  auto document = detail::parse_positioned(text);
  if (!document) return std::unexpected(std::move(document.error()));
  const std::size_t budget = kReplyMemoryFactor * text.size() + kReplyMemoryAllowance;
  const std::size_t held = document->memory_bytes() + sizeof(Json);
  if (held > budget || tree_bytes(document->root(), budget - held) > budget - held) {
    return std::unexpected(fmt::format(
        "JSON text too dense to read: its values would take more than {} times its {} bytes "
        "in memory",
        kReplyMemoryFactor, text.size()));
  }
  return detail::to_json(document->root());
}

namespace detail {

std::expected<Document, std::string> parse_positioned(std::string_view text) {
  if (text.size() >= Document::kMaxText) {
    return std::unexpected(std::string("JSON text too large (4 GiB or more)"));
  }
  Document out(text);
  Parser<Document> parser(text);
  if (!parser.parse_document(out)) return std::unexpected(parser.error_message(text));
  return out;
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  const char* data = text.data();
  for (std::size_t i = 0; i < offset; ++i) {
    if (data[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

}  // namespace detail
}  // namespace kavrel::json
