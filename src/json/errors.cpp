// Decoding error texts and the conversions the decoder needs from positioned nodes.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/record.h"
#include "json/utf8.h"
#include "text/text.h"

namespace kavrel::json {
namespace {

// Characters a debug rendering shows as \u{...} rather than as themselves: controls, format
// characters and private use.
bool shown_escaped(std::uint32_t cp) {
  // The ranges include both ends, and the last one is open: everything from U+E0000 up is escaped.
  // Ordinary letters outside ASCII, such as é (0xE9), fall between the ranges and stay readable.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF0 && cp <= 0xFFFB) || (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xE0000;
}

// The quoting of strings in error texts (their debug form).
struct DebugStyle {
  static constexpr bool kAsciiOnly = false;
  bool escapes(std::uint32_t cp) const { return cp == '"' || cp == '\\' || shown_escaped(cp); }
  void write(std::string& out, std::uint32_t cp) const {
    switch (cp) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case 0:
        out.append("\\0");
        break;
      default: {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
        out.append("\\u{");
        out.append(buf, r.ptr);
        out.push_back('}');
      }
    }
  }
};

// A string in its debug form: quoted, with \" \\ \n \r \t \0 and \u{..} escapes.
std::string debug_quote(std::string_view s) {
  std::string out;
  utf8::append_quoted(out, s, DebugStyle{});
  return out;
}

// A string value as error texts name it: its debug form, and of a long one (a reply may hold
// megabytes) only the start, followed by "… (N bytes)".
constexpr std::size_t kQuotedBytes = 300;
std::string describe_string(std::string_view s) {
  // The limit counts bytes before quoting, so escapes can make the text longer than 300. A string
  // of exactly 300 bytes is shown whole; one of 1000 is cut and ends in "… (1000 bytes)", the full
  // length.
  if (s.size() <= kQuotedBytes) return "string " + debug_quote(s);
  return "string " + debug_quote(text::cut_prefix_bytes(s, kQuotedBytes)) + "… (" +
         std::to_string(s.size()) + " bytes)";
}

std::string describe_integer(std::string_view digits) {
  return "integer `" + std::string(digits) + "`";
}

}  // namespace

// Keep the wording equal to that of the Node overload below, so that a value reads the same in an
// error whichever form it was decoded from.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return describe_integer(std::to_string(value.get<std::int64_t>()));
    // Read as unsigned, because a value above the signed 64-bit maximum would print as a negative
    // number through the branch above.
    case Json::value_t::number_unsigned:
      return describe_integer(std::to_string(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
      return "floating point `" + format_f64(value.get<double>()) + "`";
    case Json::value_t::string:
      // Taken by reference, so a huge string is not copied just to quote its start.
      return describe_string(value.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
  }
  return "null";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

namespace detail {

// Builds an independent tree: strings are copied out, so the result may outlive the document and
// its text. It calls itself for each nested value, so stack use grows with nesting depth.
Json to_json(const Node& node) {
  switch (node.kind()) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return node.boolean();
    case Kind::Unsigned:
      return node.u64();
    case Kind::Signed:
      return node.i64();
    case Kind::Real:
      return node.f64();
    case Kind::String:
      return node.str();
    case Kind::Array: {
      Json out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      items.reserve(node.size());
      node.for_each_item([&](const Node& item) {
        items.push_back(to_json(item));
        // Returning false here would end the walk and silently drop the remaining elements.
        return true;
      });
      return out;
    }
    case Kind::Object: {
      Json out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      node.for_each_member([&](const Node& key, const Node& value) {
        members.insert_or_assign(key.str(), to_json(value));
        return true;
      });
      return out;
    }
  }
  return nullptr;
}

// Works straight from the node without building a Json tree; arrays and objects are named without
// visiting their contents.
std::string describe(const Node& node) {
  switch (node.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return node.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
      return describe_integer(std::to_string(node.u64()));
    case Kind::Signed:
      return describe_integer(std::to_string(node.i64()));
    case Kind::Real:
      return "floating point `" + format_f64(node.f64()) + "`";
    case Kind::String: {
      // Backs the view that str() returns when the string has escapes, so it has to live until
      // describe_string has made its own copy.
      std::string scratch;
      return describe_string(node.str(scratch));
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "null";
}

}  // namespace detail
}  // namespace kavrel::json
