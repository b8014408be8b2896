// The JSON parser. One recursive-descent core builds three kinds of values: nlohmann::json,
// nlohmann::ordered_json, and the compact document (json/document.h) that record decoding
// from text reads. Error texts and
// positions are the ones users of the classic Rust JSON library know, so a message reads the
// same whichever way a text reached us.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json.h"
#include "json/record.h"
#include "json/scan.h"
#include "json/utf8.h"

namespace kavrel::json {
namespace {

using detail::hex_value;
using detail::is_digit;
using detail::skip_plain;
using detail::to_double;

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

template <class V>
constexpr bool kPositioned = std::is_same_v<V, detail::Document>;

using Tag = detail::Document::Tag;

// The bytes the allocator takes for a request of `n` bytes (glibc: an 8-byte header, 16-byte
// steps, 32 bytes at least).
constexpr std::size_t block(std::size_t n) {
  return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

// The heap bytes of a string's characters (short ones live inside the string object).
inline std::size_t heap_bytes(const std::string& s) {
  return s.capacity() > 15 ? block(s.capacity() + 1) : 0;
}

// With kCounted, the parser keeps a count of the heap bytes of the tree it builds and stops
// once the count passes `budget` (over_budget() then tells it apart from a syntax error).
template <class V, bool kCounted = false>
class Parser {
 public:
  explicit Parser(std::string_view text, std::size_t budget = 0)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), budget_(budget) {}

  bool over_budget() const { return used_ > budget_; }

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
  std::size_t depth_ = 0;
  std::size_t start_ = 0;  // offset of the value being read
  bool escaped_ = false;   // whether the last string read had an escape
  Code code_ = Code::ExpectedSomeValue;
  std::size_t error_offset_ = 0;
  const std::size_t budget_;
  std::size_t used_ = 0;

  void charge(std::size_t bytes) {
    if constexpr (kCounted) used_ += bytes;
  }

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
    if constexpr (kPositioned<V>) {
      // Strings are most values of a reply: one predictable test before the jump table.
      if (*p_ == '"') return push_string(out);
    }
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
          ok = parse_string<true>(&s);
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
    if constexpr (kCounted) {
      if (used_ > budget_) return false;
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
      if constexpr (kCounted) {
        if (items.size() == items.capacity()) {
          // Growing holds the old block and the new one at once: stop before, not after.
          const std::size_t old = items.capacity();
          used_ += block(std::max<std::size_t>(2 * old, 1) * sizeof(V));
          if (used_ > budget_) return false;
          if (old > 0) used_ -= block(old * sizeof(V));
        }
      }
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
      if (!parse_string<true>(&key)) return false;
      skip_ws();
      if (p_ == end_) return fail_peek(Code::EofWhileParsingObject);
      if (*p_ != ':') return fail_peek(Code::ExpectedColon);
      ++p_;
      V* slot;
      if constexpr (std::is_same_v<V, Json>) {
        // A map node: the tree links (32 bytes), the key and the value.
        if constexpr (kCounted) {
          charge(block(32 + sizeof(Json::object_t::value_type)) + heap_bytes(key));
        }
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

  // Reads a string body (the opening quote already consumed) into `*out`; with kBuild false
  // (out unused) only checks it. escaped_ tells whether it had an escape.
  template <bool kBuild>
  bool parse_string(std::string* out) {
    escaped_ = false;
    const char* run = p_;
    bool bad_utf8 = false;
    for (;;) {
      p_ = skip_plain(p_, end_);
      if (p_ == end_) return fail_at(Code::EofWhileParsingString);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if constexpr (kBuild) out->append(run, p_);
        ++p_;
        if (bad_utf8) return fail_at(Code::InvalidUnicodeCodePoint);
        return true;
      }
      if (c == '\\') {
        escaped_ = true;
        if (end_ - p_ >= 2) {
          if (const char simple = detail::kSimpleEscapes[static_cast<unsigned char>(p_[1])]) {
            if constexpr (kBuild) {
              // The run with the backslash, which then becomes the escaped character.
              out->append(run, p_ + 1);
              out->back() = simple;
            }
            p_ += 2;
            run = p_;
            continue;
          }
        }
        if constexpr (kBuild) out->append(run, p_);
        ++p_;
        if (!parse_escape<kBuild>(out)) return false;
        run = p_;
      } else if (c < 0x20) {
        ++p_;
        return fail_at(Code::ControlCharacterWhileParsingString);
      } else {
        // Non-ASCII text mostly comes in runs (one language's letters): check them sequence by
        // sequence before going back to the block scan. An ill-formed one fails the string
        // once it is read to its end, so an error later in it still comes first.
        do {
          const std::size_t len = utf8::valid_sequence_length(p_, end_);
          if (len == 0) {
            bad_utf8 = true;
            ++p_;
          } else {
            p_ += len;
          }
        } while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x80);
      }
    }
  }

  // The escape after a backslash that is not one of the one-character ones (those are read
  // where they stand, when there is a byte after the backslash).
  template <bool kBuild>
  bool parse_escape(std::string* out) {
    if (p_ == end_) return fail_at(Code::EofWhileParsingString);
    if (*p_++ != 'u') return fail_at(Code::InvalidEscape);
    return parse_unicode_escape<kBuild>(out);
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

  template <bool kBuild>
  bool parse_unicode_escape(std::string* out) {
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
    if constexpr (kBuild) utf8::append(*out, n);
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

  // Strings stay in the text: escapes are read again only for the strings a decoder asks for.
  bool push_string(detail::Document& doc) {
    const std::size_t start = start_;
    ++p_;
    if (!parse_string<false>(nullptr)) return false;
    start_ = start;
    const std::size_t length = static_cast<std::size_t>(p_ - begin_) - start - 2;
    if (length <= detail::Document::kPayloadMask) {
      push_word(doc, escaped_ ? Tag::EscapedString : Tag::TextString, length);
    } else {
      push_wide(doc, Tag::LongString, (std::uint64_t{length} << 1) | (escaped_ ? 1 : 0));
    }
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
  void set_string(V& out, std::string&& s) {
    charge(block(sizeof(std::string)) + heap_bytes(s));
    out = std::move(s);
  }
  auto& make_array(V& out) {
    charge(block(sizeof(typename V::array_t)));
    out = V::array();
    return out.template get_ref<typename V::array_t&>();
  }
  auto& make_object(V& out) {
    charge(block(sizeof(typename V::object_t)));
    out = V::object();
    return out.template get_ref<typename V::object_t&>();
  }
};

std::string too_large() { return "JSON text too large (4 GiB or more)"; }

// Frees a tree one value at a time. (A Json's own destructor first moves every child of a
// container into a list of its own, which for a long array is another array as large.)
void release(Json& value) {
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    while (!items.empty()) {
      release(items.back());
      items.pop_back();
    }
  } else if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    while (!members.empty()) {
      const auto last = std::prev(members.end());
      release(last->second);
      members.erase(last);
    }
  }
}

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

std::expected<Json, std::string> parse_reply(std::string_view text) {
  if (text.size() >= detail::Document::kMaxText) return std::unexpected(too_large());
  const std::size_t budget = kReplyMemoryFactor * text.size() + kReplyMemoryAllowance;
  {
    Json out;
    Parser<Json, true> parser(text, budget);
    if (parser.parse_document(out)) return out;
    release(out);  // what was built goes before anything else is read
    if (!parser.over_budget()) return std::unexpected(parser.error_message(text));
  }
  // A syntax error anywhere in the text reads first, as in every other parser.
  auto document = detail::parse_positioned(text);
  if (!document) return std::unexpected(std::move(document.error()));
  return std::unexpected(fmt::format(
      "JSON text too dense to read: its values would take more than {} times its {} bytes "
      "in memory",
      kReplyMemoryFactor, text.size()));
}

namespace detail {

std::expected<Document, std::string> parse_positioned(std::string_view text) {
  if (text.size() >= Document::kMaxText) return std::unexpected(too_large());
  Document out(text);
  Parser<Document> parser(text);
  if (!parser.parse_document(out)) return std::unexpected(parser.error_message(text));
  return out;
}

// Reads the real written in [first, last) (already checked to be a JSON number). Values too
// large for a double are an error; values too small become zero.
bool to_double(const char* first, const char* last, double& value) {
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
