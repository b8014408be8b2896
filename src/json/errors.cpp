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
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF0 && cp <= 0xFFFB) || (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xE0000;
}

// A string in its debug form: quoted, with \" \\ \n \r \t \0 and \u{..} escapes.
std::string debug_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0x80) {
      len = utf8::valid_sequence_length(p, end);
      if (len == 0) {
        const auto bad = text::decode_at(s, static_cast<std::size_t>(p - s.data()));
        out.append("\xEF\xBF\xBD");
        p += bad.length > 0 ? bad.length : 1;
        continue;
      }
      cp = utf8::decode(p, len);
    }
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
      default:
        if (shown_escaped(cp)) {
          char buf[16];
          auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
          out.append("\\u{");
          out.append(buf, r.ptr);
          out.push_back('}');
        } else {
          out.append(p, len);
        }
    }
    p += len;
  }
  out.push_back('"');
  return out;
}

std::string describe_integer(std::string_view digits) {
  return "integer `" + std::string(digits) + "`";
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return describe_integer(std::to_string(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return describe_integer(std::to_string(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
      return "floating point `" + format_f64(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + debug_quote(value.get_ref<const std::string&>());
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

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

namespace detail {

Json to_json(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return node.boolean;
    case Kind::Unsigned:
      return node.u;
    case Kind::Signed:
      return node.i;
    case Kind::Real:
      return node.d;
    case Kind::String:
      return node.str;
    case Kind::Array: {
      Json out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      items.reserve(node.items.size());
      for (const auto& item : node.items) items.push_back(to_json(item));
      return out;
    }
    case Kind::Object: {
      Json out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      for (const auto& m : node.members) members.insert_or_assign(m.key, to_json(m.value));
      return out;
    }
  }
  return nullptr;
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
      return describe_integer(std::to_string(node.u));
    case Kind::Signed:
      return describe_integer(std::to_string(node.i));
    case Kind::Real:
      return "floating point `" + format_f64(node.d) + "`";
    case Kind::String:
      return "string " + debug_quote(node.str);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "null";
}

}  // namespace detail
}  // namespace kavrel::json
