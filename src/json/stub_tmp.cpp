// Temporary: real implementations follow.
#include "json/json.h"
#include "json/record.h"

#include <charconv>
#include <cmath>

namespace kavrel::json {

// Turns text into JSON values and back through the JSON library's own parse and dump. Parse
// failures leave the two parse functions as error strings, not exceptions. The writers are thin
// wrappers over dump, either compact or with two spaces a level, and the error texts embed that
// same compact form. The detail part copies a parsed Json into a tree of Node values and can turn
// such a tree back into Json, which is how a Node gets described.
std::expected<Json, std::string> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}
std::expected<OrderedJson, std::string> parse_ordered(std::string_view text) {
  try {
    return OrderedJson::parse(text);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}
std::string to_compact(const Json& v) { return v.dump(); }
std::string to_compact(const OrderedJson& v) { return v.dump(); }
std::string to_pretty(const Json& v) { return v.dump(2); }
std::string to_pretty(const OrderedJson& v) { return v.dump(2); }
void write_compact(std::string& out, const Json& v) { out += v.dump(); }
void write_compact(std::string& out, const OrderedJson& v) { out += v.dump(); }
void write_pretty(std::string& out, const Json& v) { out += v.dump(2); }
void write_pretty(std::string& out, const OrderedJson& v) { out += v.dump(2); }
// Wrapping the text in a Json string value lets dump supply both the quotes and the escapes.
void write_string(std::string& out, std::string_view text) { out += Json(std::string(text)).dump(); }
std::string quote(std::string_view text) { return Json(std::string(text)).dump(); }
std::string format_f64(double v) { return Json(v).dump(); }
std::string format_f32(float v) { return Json(v).dump(); }
// Goes through the float's shortest decimal text, so 0.1f becomes the double 0.1 and not
// 0.10000000149011612, which a plain cast would give.
double f32_value(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}
std::string describe(const Json& v) { return v.dump(); }
// The value appears in full as compact JSON: the string a with "a number" expected gives: invalid
// type: "a", expected a number.
std::string invalid_type(const Json& v, std::string_view e) {
  return "invalid type: " + describe(v) + ", expected " + std::string(e);
}
std::string invalid_value(const Json& v, std::string_view e) {
  return "invalid value: " + describe(v) + ", expected " + std::string(e);
}
std::string invalid_length(std::size_t n, std::string_view e) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(e);
}
std::string missing_field(std::string_view k) { return "missing field `" + std::string(k) + "`"; }
std::string duplicate_field(std::string_view k) { return "duplicate field `" + std::string(k) + "`"; }

namespace detail {
// Copies depth first, one call per nested value. The null case sets nothing, so it relies on a
// fresh Node already being of kind Null.
static Node from_json(const Json& j) {
  Node n;
  switch (kind_of(j)) {
    case Kind::Null: break;
    case Kind::Bool: n.kind = Kind::Bool; n.boolean = j.get<bool>(); break;
    case Kind::Unsigned: n.kind = Kind::Unsigned; n.u = u64_of(j); break;
    case Kind::Signed: n.kind = Kind::Signed; n.i = j.get<std::int64_t>(); break;
    case Kind::Real: n.kind = Kind::Real; n.d = j.get<double>(); break;
    case Kind::String: n.kind = Kind::String; n.str = j.get<std::string>(); break;
    case Kind::Array: n.kind = Kind::Array; for (auto& i : j) n.items.push_back(from_json(i)); break;
    case Kind::Object:
      n.kind = Kind::Object;
      for (auto it = j.begin(); it != j.end(); ++it) n.members.push_back(Member{it.key(), 0, from_json(it.value())});
      break;
  }
  return n;
}
std::expected<Node, std::string> parse_positioned(std::string_view text) {
  auto j = parse(text);
  if (!j) return std::unexpected(j.error());
  return from_json(*j);
}
Json to_json(const Node& n) {
  switch (n.kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return n.boolean;
    case Kind::Unsigned: return n.u;
    case Kind::Signed: return n.i;
    case Kind::Real: return n.d;
    case Kind::String: return n.str;
    case Kind::Array: { Json a = Json::array(); for (auto& i : n.items) a.push_back(to_json(i)); return a; }
    // Members are assigned by key, so when two share a key the later value replaces the earlier
    // one.
    case Kind::Object: { Json o = Json::object(); for (auto& m : n.members) o[m.key] = to_json(m.value); return o; }
  }
  return nullptr;
}
std::string describe(const Node& n) { return ::kavrel::json::describe(to_json(n)); }
std::string position_suffix(std::string_view, std::size_t) { return ""; }
}  // namespace detail
}  // namespace kavrel::json
