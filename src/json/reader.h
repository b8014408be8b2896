// A one-pass reader of JSON text for decoding records straight from it, without the positioned
// document. It reads the same grammar as the parser (strings, escapes, UTF-8, numbers and their
// kinds, the depth limit) but says no more than whether a text is fine: on anything it does not
// accept, the caller reads the text again through the positioned document, which finds the
// error and its place. So it must never accept a text the parser refuses, and it may refuse
// more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/document.h"
#include "json/json.h"
#include "json/scan.h"

namespace kavrel::json::detail {

// A number as the parser keeps it: non-negative integers unsigned, negative ones signed, the
// rest ("-0", fractions, exponents, integers beyond 64 bits) real.
struct Number {
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;

  double as_double() const {
    return kind == Kind::Unsigned ? static_cast<double>(u)
           : kind == Kind::Signed ? static_cast<double>(i)
                                  : d;
  }
};

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The first byte of the next value (after white space), or '\0' at the end.
  char peek() {
    skip_ws();
    return p_ < end_ ? *p_ : '\0';
  }
  // Only white space is left.
  bool finish() {
    skip_ws();
    return p_ == end_;
  }

  // `null`, `true` or `false` (whichever peek() saw the start of).
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // A string's value, unescaped into `out`.
  bool string_into(std::string& out);

  bool number(Number& out);

  // Any value, checked but not kept.
  bool skip();

  // A container: open() at its bracket, then first() and, after each element, next() tell
  // whether another element follows (1), the container closed (0), or the text is wrong (-1).
  // Object members start with key().
  bool open(char bracket) {
    skip_ws();
    if (p_ == end_ || *p_ != bracket) return false;
    if (++depth_ >= kMaxDepth) return false;
    ++p_;
    return true;
  }
  int first(char close) {
    skip_ws();
    if (p_ == end_) return -1;
    if (*p_ != close) return 1;
    ++p_;
    --depth_;
    return 0;
  }
  int next(char close) {
    skip_ws();
    if (p_ == end_) return -1;
    if (*p_ == ',') {
      ++p_;
      skip_ws();
      return p_ < end_ && *p_ != close ? 1 : -1;
    }
    if (*p_ != close) return -1;
    ++p_;
    --depth_;
    return 0;
  }
  // A member's key and its colon; a key with escapes is unescaped into `scratch`.
  bool key(std::string_view& key, std::string& scratch) {
    if (*p_ != '"') return false;
    bool escaped = false;
    if (!string_body(key, escaped)) return false;
    if (escaped) {
      scratch.clear();
      append_unescaped(scratch, key);
      key = scratch;
    }
    skip_ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

 private:
  void skip_ws() {
    while (p_ < end_) {
      const char c = *p_;
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++p_;
    }
  }

  // At the opening quote.
  bool string_body(std::string_view& raw, bool& escaped) {
    const char* start = ++p_;
    escaped = false;
    for (;;) {
      p_ = skip_plain<true>(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\') {
        escaped = true;
        if (end_ - p_ >= 2 && kSimpleEscapes[static_cast<unsigned char>(p_[1])] != 0) {
          p_ += 2;
        } else if (!unicode_escape()) {
          return false;
        }
      } else if (c < 0x20 || !utf8_run()) {
        return false;
      }
    }
  }
  bool unicode_escape();
  bool utf8_run();
  bool skip_container(char close);

  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;
};

}  // namespace kavrel::json::detail
