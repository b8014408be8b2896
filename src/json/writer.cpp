// Compact and indented writers. Numbers and strings are written the way the classic Rust JSON
// library writes them, so files and replies read the same as before: reals in their shortest
// round-trip form with ".0" on whole values, strings with only the escapes JSON needs.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/json.h"
#include "json/utf8.h"
#include "text/text.h"

namespace kavrel::json {
namespace {

// Lays out the shortest digits of a finite, non-zero real. `digits` are the significant digits,
// `exp10` the exponent of the first digit (value = d.ddd x 10^exp10). Fixed notation for
// exponents from `min_fixed` up to below `max_fixed`, exponent notation outside.
void layout_real(std::string& out, bool negative, std::string_view digits, int exp10, int max_fixed,
                 int min_fixed) {
  // The sign goes out first, so the branches below deal with digits alone.
  if (negative) out.push_back('-');
  const int len = static_cast<int>(digits.size());
  // kk is where the decimal point falls, counted from the start of the digits. For 1234.5 the
  // digits are 12345 and exp10 is 3, so kk is 4.
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  // Not negative when the value is whole; it is then the number of zeros missing after the digits.
  const int k = kk - len;
  // 1000 has the single digit 1 and kk 4, so three zeros and then ".0" follow it: 1000.0.
  if (k >= 0 && kk <= max_fixed) {
    out.append(digits);
    out.append(static_cast<std::size_t>(kk - len), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= max_fixed) {
    // The point falls inside the digits: 12345 with kk 4 is split into 1234 and 5.
    out.append(digits.substr(0, static_cast<std::size_t>(kk)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(kk)));
  } else if (kk > min_fixed && kk <= 0) {
    // For 0.00012 the digits are 12 and kk is -3, so three zeros stand between the point and the
    // digits.
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    // One digit before the point, and no ".0" when it is the only one: 1e16, but 1.5e16. The
    // exponent has no plus sign and no leading zeros.
    out.push_back(digits[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    out.push_back('e');
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, kk - 1);
    out.append(buf, r.ptr);
  }
}

// Kept generic so that to_chars sees the real type: a float gets the shortest digits that identify
// it as a float, not those of the widened double. NaN, infinities and zero are dealt with first
// because layout_real takes only finite, non-zero values.
template <class F>
void append_real(std::string& out, F value, int max_fixed, int min_fixed) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return;
  }
  if (value == 0) {
    // Negative zero compares equal to 0, so only the sign bit tells the two apart.
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a leading minus but not a plus, so "+03" has to become "03" before it is
  // read as 3.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  // Room enough: the shortest form of a double has at most 17 significant digits.
  char digits[32];
  std::size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  layout_real(out, negative, std::string_view(digits, n), exp10, max_fixed, min_fixed);
}

constexpr char kHex[] = "0123456789abcdef";

// Walks a value recursively and appends its text to the caller's string, which must outlive the
// Writer. Arrays and objects call back into write for their elements, and share indent_ to know
// how deep they are.
template <class BasicJson>
class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void write(const BasicJson& v) {
    using T = typename BasicJson::value_t;
    switch (v.type()) {
      // A discarded value, which the library uses to mark a failed parse, is written like null.
      case T::null:
      case T::discarded:
        out_.append("null");
        return;
      case T::boolean:
        out_.append(v.template get<bool>() ? "true" : "false");
        return;
      case T::number_integer:
        append_integer(v.template get_ref<const typename BasicJson::number_integer_t&>());
        return;
      case T::number_unsigned:
        append_integer(v.template get_ref<const typename BasicJson::number_unsigned_t&>());
        return;
      case T::number_float: {
        const double d = v.template get_ref<const typename BasicJson::number_float_t&>();
        // JSON has no notation for NaN or infinity, so they become null here, whereas format_f64
        // spells them out.
        if (std::isfinite(d)) {
          append_real(out_, d, 16, -5);
        } else {
          out_.append("null");
        }
        return;
      }
      case T::string:
        write_string(out_, v.template get_ref<const std::string&>());
        return;
      case T::array:
        write_array(v.template get_ref<const typename BasicJson::array_t&>());
        return;
      // Binary data becomes an array of numbers, such as [1,255]. It stays on one line in the
      // indented form too, since newline is not called here.
      case T::binary: {
        const auto& bytes = v.get_binary();
        out_.push_back('[');
        bool first = true;
        for (auto b : bytes) {
          if (!first) out_.push_back(',');
          first = false;
          append_integer(static_cast<unsigned>(b));
        }
        out_.push_back(']');
        return;
      }
      case T::object:
        write_object(v.template get_ref<const typename BasicJson::object_t&>());
        return;
    }
  }

 private:
  std::string& out_;
  bool pretty_;
  // Nesting depth, not a count of spaces. Each container raises it for its contents and must lower
  // it again before it closes.
  std::size_t indent_ = 0;

  template <class I>
  void append_integer(I value) {
    // The longest 64-bit integer takes 20 characters, sign included, so the conversion cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
  }

  void newline() {
    out_.push_back('\n');
    out_.append(indent_ * 2, ' ');
  }

  template <class Array>
  void write_array(const Array& items) {
    // Empty arrays return early, so the indented form shows [] with no line break inside.
    if (items.empty()) {
      out_.append("[]");
      return;
    }
    out_.push_back('[');
    ++indent_;
    bool first = true;
    for (const auto& item : items) {
      if (!first) out_.push_back(',');
      first = false;
      if (pretty_) newline();
      write(item);
    }
    // Lowered before the last line break, so that the closing bracket lines up with the line that
    // opened the array.
    --indent_;
    if (pretty_) newline();
    out_.push_back(']');
  }

  template <class Object>
  void write_object(const Object& members) {
    if (members.empty()) {
      out_.append("{}");
      return;
    }
    out_.push_back('{');
    ++indent_;
    bool first = true;
    // Members are written in the object type's own iteration order; no sorting happens here.
    for (const auto& [key, value] : members) {
      if (!first) out_.push_back(',');
      first = false;
      if (pretty_) newline();
      // Keys take the same quoting path as string values, so they are escaped alike.
      write_string(out_, key);
      out_.append(pretty_ ? ": " : ":");
      write(value);
    }
    --indent_;
    if (pretty_) newline();
    out_.push_back('}');
  }
};

// The quoting of JSON strings: only the escapes JSON needs; other characters, non-ASCII ones
// too, stay as they are.
struct JsonStyle {
  // Lets append_quoted copy non-ASCII characters without decoding them. This holds only while
  // escapes is false for every one of them.
  static constexpr bool kAsciiOnly = true;
  bool escapes(std::uint32_t c) const { return c < 0x20 || c == '"' || c == '\\'; }
  void write(std::string& o, std::uint32_t c) const {
    switch (c) {
      case '"':
        o.append("\\\"");
        break;
      case '\\':
        o.append("\\\\");
        break;
      case '\n':
        o.append("\\n");
        break;
      case '\r':
        o.append("\\r");
        break;
      case '\t':
        o.append("\\t");
        break;
      case '\b':
        o.append("\\b");
        break;
      case '\f':
        o.append("\\f");
        break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        o.append(esc, sizeof esc);
      }
    }
  }
};

}  // namespace

void write_string(std::string& out, std::string_view text) {
  utf8::append_quoted(out, text, JsonStyle{});
}

std::string quote(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

// Uses the same limits as the Writer, so finite values read the same in both: 1e15 gives
// 1000000000000000.0 and 1e16 gives 1e16, while 0.00001 stays fixed and a tenth of it gives 1e-6.
std::string format_f64(double value) {
  std::string out;
  append_real(out, value, 16, -5);
  return out;
}

// The fixed range differs from that for doubles: 1e12 is written out in full and 1e13 is not,
// while 0.000001 stays fixed and a tenth of it gives 1e-7.
std::string format_f32(float value) {
  std::string out;
  append_real(out, value, 13, -6);
  return out;
}

// Returns the double nearest to the float's shortest decimal text, so 0.1f gives 0.1 without the
// extra digits of a direct cast. Values that are not finite have no digits to go through and are
// cast directly.
double f32_value(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

// Each call makes its own Writer, so the depth starts at zero, and the text is added after
// whatever out already holds.
void write_compact(std::string& out, const Json& value) { Writer<Json>(out, false).write(value); }
void write_compact(std::string& out, const OrderedJson& value) {
  Writer<OrderedJson>(out, false).write(value);
}
void write_pretty(std::string& out, const Json& value) { Writer<Json>(out, true).write(value); }
void write_pretty(std::string& out, const OrderedJson& value) {
  Writer<OrderedJson>(out, true).write(value);
}

std::string to_compact(const Json& value) {
  std::string out;
  write_compact(out, value);
  return out;
}
std::string to_compact(const OrderedJson& value) {
  std::string out;
  write_compact(out, value);
  return out;
}
std::string to_pretty(const Json& value) {
  std::string out;
  write_pretty(out, value);
  return out;
}
std::string to_pretty(const OrderedJson& value) {
  std::string out;
  write_pretty(out, value);
  return out;
}

}  // namespace kavrel::json
