// Records to and from JSON, declared once per record type.
//
//   struct AppMetadata {
//     std::optional<double> avg_rating;
//     std::optional<std::uint64_t> rating_count;
//     std::optional<std::string> app_id;
//   };
//   template <>
//   struct kavrel::json::Record<AppMetadata> {
//     static constexpr std::string_view name = "AppMetadata";
//     static constexpr auto fields = std::make_tuple(
//         field("avg_rating", &AppMetadata::avg_rating),
//         field("rating_count", &AppMetadata::rating_count),
//         field("app_id", &AppMetadata::app_id).skip_if_none());
//     // Optional: every missing key takes the value of a default-constructed record.
//     // static constexpr bool defaults = true;
//   };
//
//   auto r = json::decode<AppMetadata>(value);        // std::expected<AppMetadata, std::string>
//   auto r = json::decode_text<AppMetadata>(text);    // errors end in " at line L column C"
//   nlohmann::ordered_json j = json::to_json(record); // fields in declaration order
//
// Decoding rules (the error texts other programs and users already know):
// - an object: keys matched exactly, unknown keys ignored, a known key twice is
//   "duplicate field `k`" (only visible when decoding text), a missing key of a required field
//   "missing field `k`";
// - an array: the field values in field order; too few is
//   "invalid length N, expected struct X with M elements", too many
//   "invalid length N, expected fewer elements in array";
// - anything else: "invalid type: <what it is>, expected struct X".
// Field kinds follow the member type: std::optional (missing or null -> nullopt), std::string,
// bool, integers (range checked), double/float, std::vector, std::map<std::string, T>, nested
// records, nlohmann::json (anything). `.defaulted()` lets a missing key keep the value the
// default-constructed record has; `.decode_with(fn)` / `.encode_with(fn)` handle odd fields.
// Other types can take part by specialising Codec<T>.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/document.h"
#include "json/json.h"
#include "json/reader.h"

namespace kavrel::json {

// Specialise for each record type: `name` (used in error texts) and `fields` (a tuple of
// field(...) in the record's field order).
template <class T>
struct Record;

// Specialise for a non-record type that needs its own JSON form:
//   static std::expected<T, std::string> decode(const Json&);
//   static OrderedJson encode(const T&);
template <class T>
struct Codec;

template <class T, class M>
struct Field {
  using record_type = T;
  using member_type = M;
  using DecodeFn = std::expected<M, std::string> (*)(const Json&);
  using EncodeFn = OrderedJson (*)(const M&);

  std::string_view key;
  M T::*member;
  bool has_default = false;
  bool omit_if_none = false;
  DecodeFn decoder = nullptr;
  EncodeFn encoder = nullptr;

  // A missing key keeps the default-constructed record's value instead of failing.
  constexpr Field defaulted() const {
    Field f = *this;
    f.has_default = true;
    return f;
  }
  // An absent optional is left out when writing instead of written as null.
  constexpr Field skip_if_none() const {
    Field f = *this;
    f.omit_if_none = true;
    return f;
  }
  // Custom reading of the value (any JSON, null included). The error text is used as is
  // (positioned after the value when decoding text).
  constexpr Field decode_with(DecodeFn fn) const {
    Field f = *this;
    f.decoder = fn;
    return f;
  }
  constexpr Field encode_with(EncodeFn fn) const {
    Field f = *this;
    f.encoder = fn;
    return f;
  }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return Field<T, M>{key, member};
}

template <class T>
concept IsRecord = requires {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::fields;
};

template <class T>
concept HasCodec = requires(const Json& j, const T& t) {
  { Codec<T>::decode(j) } -> std::same_as<std::expected<T, std::string>>;
  { Codec<T>::encode(t) } -> std::same_as<OrderedJson>;
};

// Error texts, for decode hooks and callers that check values themselves.
// describe(): how a value is named in "invalid type"/"invalid value" texts:
// `string "a\n"`, "integer `-1`", "floating point `3.5`", "boolean `true`", "null",
// "sequence", "map"; of a string longer than 300 bytes only the start is quoted, followed by
// "… (N bytes)".
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

namespace detail {

inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

// The text as a compact document (json/document.h) for decoding with positions; the
// document refers to `text`.
std::expected<Document, std::string> parse_positioned(std::string_view text);
Json to_json(const Node& node);
std::string describe(const Node& node);
// " at line L column C" for a byte offset of `text`.
std::string position_suffix(std::string_view text, std::size_t offset);

struct DecodeError {
  std::string message;
  std::size_t offset = kNoOffset;
};

// Uniform access to the two sources: parsed values (no positions) and positioned nodes.
inline Kind kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return Kind::Null;
    case Json::value_t::boolean:
      return Kind::Bool;
    case Json::value_t::number_unsigned:
      return Kind::Unsigned;
    case Json::value_t::number_integer:
      return v.get_ref<const Json::number_integer_t&>() >= 0 ? Kind::Unsigned : Kind::Signed;
    case Json::value_t::number_float:
      return Kind::Real;
    case Json::value_t::string:
      return Kind::String;
    case Json::value_t::array:
    case Json::value_t::binary:
      return Kind::Array;
    case Json::value_t::object:
      return Kind::Object;
  }
  return Kind::Null;
}
inline Kind kind_of(const Node& n) { return n.kind(); }

inline bool bool_of(const Json& v) { return v.get<bool>(); }
inline bool bool_of(const Node& n) { return n.boolean(); }
inline std::uint64_t u64_of(const Json& v) {
  if (v.is_number_unsigned()) return v.get_ref<const Json::number_unsigned_t&>();
  return static_cast<std::uint64_t>(v.get_ref<const Json::number_integer_t&>());
}
inline std::uint64_t u64_of(const Node& n) { return n.u64(); }
inline std::int64_t i64_of(const Json& v) { return v.get_ref<const Json::number_integer_t&>(); }
inline std::int64_t i64_of(const Node& n) { return n.i64(); }
inline double f64_of(const Json& v) { return v.get<double>(); }
inline double f64_of(const Node& n) { return n.f64(); }
inline void assign_str(const Json& v, std::string& out) { out = v.get_ref<const std::string&>(); }
inline void assign_str(const Node& n, std::string& out) { n.assign_str(out); }

inline std::size_t end_of(const Json&) { return kNoOffset; }
inline std::size_t end_of(const Node& n) { return n.end(); }
// Where a type error on this value points: containers at their opening bracket, others past
// their end.
inline std::size_t type_error_offset(const Json&) { return kNoOffset; }
inline std::size_t type_error_offset(const Node& n) {
  const Kind kind = n.kind();
  return (kind == Kind::Array || kind == Kind::Object) ? n.begin() : n.end();
}

inline Json as_json(const Json& v) { return v; }
inline Json as_json(const Node& n) { return to_json(n); }

template <class F>
void for_each_item(const Json& v, F&& f) {
  if (v.is_binary()) {
    for (auto byte : v.get_binary()) {
      if (!f(Json(static_cast<std::uint64_t>(byte)))) return;
    }
    return;
  }
  for (const auto& item : v) {
    if (!f(item)) return;
  }
}
template <class F>
void for_each_item(const Node& n, F&& f) {
  n.for_each_item(f);
}
inline std::size_t item_count(const Json& v) {
  return v.is_binary() ? v.get_binary().size() : v.size();
}
inline std::size_t item_count(const Node& n) { return n.size(); }
inline const Json& item_at(const Json& v, std::size_t i) { return v[i]; }
inline Node item_at(const Node& n, std::size_t i) { return n.item(i); }

// f(key, value, after_key) -> bool (false stops); after_key() is where an error about the key
// points.
template <class F>
void for_each_member(const Json& v, F&& f) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!f(std::string_view(it.key()), it.value(), [] { return kNoOffset; })) return;
  }
}
template <class F>
void for_each_member(const Node& n, F&& f) {
  std::string scratch;  // for keys with escapes
  n.for_each_member([&](const Node& key, const Node& value) {
    return f(key.str(scratch), value, [key] { return key.after_key(); });
  });
}

inline std::string describe_src(const Json& v) { return ::kavrel::json::describe(v); }
inline std::string describe_src(const Node& n) { return describe(n); }

template <class V>
DecodeError type_error(const V& v, std::string_view expected) {
  return {"invalid type: " + describe_src(v) + ", expected " + std::string(expected),
          type_error_offset(v)};
}
template <class V>
DecodeError value_error(const V& v, std::string_view expected) {
  return {"invalid value: " + describe_src(v) + ", expected " + std::string(expected), end_of(v)};
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
}

template <class T>
constexpr bool record_defaults() {
  if constexpr (requires { Record<T>::defaults; }) {
    return Record<T>::defaults;
  } else {
    return false;
  }
}

template <class T>
std::string array_expectation() {
  constexpr std::size_t n = field_count<T>();
  return "struct " + std::string(Record<T>::name) + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

// Calls f(field) for the field with index `index`.
template <class T, class F>
void with_field(std::size_t index, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((I == index ? (f(std::get<I>(Record<T>::fields)), true) : false) || ...);
  }
  (std::make_index_sequence<field_count<T>()>{});
}

// Bit n set: some field's key is n bytes long (n < 64); keys of other lengths are not looked
// up (a reply has many members a record does not read).
template <class T>
constexpr std::uint64_t key_lengths() {
  std::uint64_t mask = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((mask |= std::get<I>(Record<T>::fields).key.size() < 64
                  ? std::uint64_t{1} << std::get<I>(Record<T>::fields).key.size()
                  : 0),
     ...);
  }
  (std::make_index_sequence<field_count<T>()>{});
  return mask;
}

template <class T>
std::size_t field_index(std::string_view key) {
  constexpr std::uint64_t kLengths = key_lengths<T>();
  constexpr bool kLongKeys = [] {
    bool any = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((any = any || std::get<I>(Record<T>::fields).key.size() >= 64), ...);
    }
    (std::make_index_sequence<field_count<T>()>{});
    return any;
  }();
  if (key.size() < 64 ? ((kLengths >> key.size()) & 1) == 0 : !kLongKeys) return kNoOffset;
  std::size_t found = kNoOffset;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((std::get<I>(Record<T>::fields).key == key ? (found = I, true) : false) || ...);
  }
  (std::make_index_sequence<field_count<T>()>{});
  return found;
}

// Whether a type has a JSON form of its own (else a field of it needs decode_with/encode_with).
template <class M>
constexpr bool has_json_form() {
  if constexpr (std::is_same_v<M, Json> || std::is_same_v<M, OrderedJson> || HasCodec<M> ||
                std::is_arithmetic_v<M> || std::is_same_v<M, std::string> || IsRecord<M>) {
    return true;
  } else if constexpr (is_optional<M>::value || is_vector<M>::value) {
    return has_json_form<typename M::value_type>();
  } else if constexpr (is_string_map<M>::value) {
    return has_json_form<typename M::mapped_type>();
  } else {
    return false;
  }
}

template <class M, class V>
bool decode_into(const V& v, M& out, DecodeError& err);

template <class FieldT, class V>
bool decode_field(const FieldT& f, const V& v, typename FieldT::record_type& rec,
                  DecodeError& err) {
  auto& slot = rec.*(f.member);
  if (f.decoder != nullptr) {
    auto r = f.decoder(as_json(v));
    if (!r) {
      err = {std::move(r.error()), end_of(v)};
      return false;
    }
    slot = std::move(*r);
    return true;
  }
  if constexpr (has_json_form<typename FieldT::member_type>()) {
    return decode_into(v, slot, err);
  } else {
    err = {"field `" + std::string(f.key) + "` has no decoder", end_of(v)};
    return false;
  }
}

// The fields of `out` no member of the text gave (seen[i] false): an optional becomes empty, a
// defaulted field keeps its value. Returns the first required one among them (its index), or
// kNoOffset when there is none.
template <class T>
std::size_t settle_unseen(const bool* seen, T& out) {
  std::size_t missing = kNoOffset;
  for (std::size_t i = 0; i < field_count<T>() && missing == kNoOffset; ++i) {
    if (seen[i]) continue;
    with_field<T>(i, [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::member_type;
      if (f.has_default || record_defaults<T>()) return;
      if constexpr (is_optional<M>::value) {
        (out.*(f.member)).reset();
      } else {
        missing = i;
      }
    });
  }
  return missing;
}

template <class T, class V>
bool decode_record(const V& v, T& out, DecodeError& err) {
  constexpr std::size_t n = field_count<T>();
  const Kind kind = kind_of(v);
  if (kind == Kind::Object) {
    bool seen[n > 0 ? n : 1] = {};
    bool ok = true;
    for_each_member(v, [&](std::string_view key, const auto& value, const auto& after_key) {
      const std::size_t index = field_index<T>(key);
      if (index == kNoOffset) return true;
      if (seen[index]) {
        err = {duplicate_field(key), after_key()};
        ok = false;
        return false;
      }
      seen[index] = true;
      with_field<T>(index, [&](const auto& f) { ok = decode_field(f, value, out, err); });
      return ok;
    });
    if (!ok) return false;
    const std::size_t missing = settle_unseen(seen, out);
    if (missing == kNoOffset) return true;
    with_field<T>(missing, [&](const auto& f) { err = {missing_field(f.key), end_of(v)}; });
    return false;
  }
  if (kind == Kind::Array) {
    const std::size_t len = item_count(v);
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; ++i) {
      with_field<T>(i, [&](const auto& f) {
        if (i < len) {
          ok = decode_field(f, item_at(v, i), out, err);
        } else if (!(f.has_default || record_defaults<T>())) {
          err = {invalid_length(i, array_expectation<T>()), end_of(v)};
          ok = false;
        }
      });
    }
    if (ok && len > n) {
      err = {invalid_length(len, "fewer elements in array"), end_of(v)};
      ok = false;
    }
    return ok;
  }
  err = type_error(v, "struct " + std::string(Record<T>::name));
  return false;
}

// A double as the real type M, rounding to nearest; values beyond M's range become infinite
// (a plain conversion would be undefined there).
template <class M>
M to_real(double d) {
  if constexpr (std::is_same_v<M, float>) {
    // 0x1.fffffep127 is the largest float; from half a unit above it on, the nearest value is
    // infinity.
    constexpr double kMax = 0x1.fffffep127;
    constexpr double kLimit = 0x1.ffffffp127;
    if (d >= kLimit) return std::numeric_limits<float>::infinity();
    if (d <= -kLimit) return -std::numeric_limits<float>::infinity();
    if (d > kMax) return std::numeric_limits<float>::max();
    if (d < -kMax) return -std::numeric_limits<float>::max();
  }
  return static_cast<M>(d);
}

template <class M, class V>
bool decode_into(const V& v, M& out, DecodeError& err) {
  const Kind kind = kind_of(v);
  if constexpr (std::is_same_v<M, Json>) {
    out = as_json(v);
    return true;
  } else if constexpr (std::is_same_v<M, OrderedJson>) {
    out = OrderedJson(as_json(v));
    return true;
  } else if constexpr (is_optional<M>::value) {
    if (kind == Kind::Null) {
      out.reset();
      return true;
    }
    if (!out) out.emplace();
    return decode_into(v, *out, err);
  } else if constexpr (HasCodec<M>) {
    auto r = Codec<M>::decode(as_json(v));
    if (!r) {
      err = {std::move(r.error()), end_of(v)};
      return false;
    }
    out = std::move(*r);
    return true;
  } else if constexpr (std::is_same_v<M, bool>) {
    if (kind != Kind::Bool) {
      err = type_error(v, "a boolean");
      return false;
    }
    out = bool_of(v);
    return true;
  } else if constexpr (std::is_integral_v<M>) {
    constexpr std::string_view name = integer_name<M>();
    if (kind == Kind::Unsigned) {
      const std::uint64_t u = u64_of(v);
      if (u > static_cast<std::uint64_t>(std::numeric_limits<M>::max())) {
        err = value_error(v, name);
        return false;
      }
      out = static_cast<M>(u);
      return true;
    }
    if (kind == Kind::Signed) {
      const std::int64_t i = i64_of(v);
      if constexpr (std::is_unsigned_v<M>) {
        err = value_error(v, name);
        return false;
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<M>::min())) {
          err = value_error(v, name);
          return false;
        }
        out = static_cast<M>(i);
        return true;
      }
    }
    err = type_error(v, name);
    return false;
  } else if constexpr (std::is_floating_point_v<M>) {
    if (kind != Kind::Unsigned && kind != Kind::Signed && kind != Kind::Real) {
      err = type_error(v, sizeof(M) == 4 ? "f32" : "f64");
      return false;
    }
    out = to_real<M>(f64_of(v));
    return true;
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (kind != Kind::String) {
      err = type_error(v, "a string");
      return false;
    }
    assign_str(v, out);
    return true;
  } else if constexpr (is_vector<M>::value) {
    if (kind != Kind::Array) {
      err = type_error(v, "a sequence");
      return false;
    }
    out.clear();
    out.reserve(item_count(v));
    bool ok = true;
    for_each_item(v, [&](const auto& item) {
      out.emplace_back();
      ok = decode_into(item, out.back(), err);
      return ok;
    });
    return ok;
  } else if constexpr (is_string_map<M>::value) {
    if (kind != Kind::Object) {
      err = type_error(v, "a map");
      return false;
    }
    out.clear();
    bool ok = true;
    for_each_member(v, [&](std::string_view key, const auto& value, const auto&) {
      typename M::mapped_type mapped{};
      ok = decode_into(value, mapped, err);
      if (ok) out.insert_or_assign(std::string(key), std::move(mapped));
      return ok;
    });
    return ok;
  } else if constexpr (IsRecord<M>) {
    return decode_record(v, out, err);
  } else {
    static_assert(sizeof(M) == 0, "no JSON form for this type: declare Record<T> or Codec<T>");
  }
}

// ---- Decoding straight from text ----
// For types made only of strings, booleans, numbers, optionals, vectors, string maps and
// records without hooks, decode_text reads the text once with a Reader and fills the value as
// it goes. Anything out of the ordinary (a syntax error, a type error, a missing or repeated
// field, a record written as an array) stops it, and the text is read again through the
// positioned document, which gives the error and its place; so a text decodes to the same
// value, or fails with the same message, either way.

template <class M>
constexpr bool direct_decodable();

template <class T>
constexpr bool direct_record_fields() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return ((std::get<I>(Record<T>::fields).decoder == nullptr &&
             direct_decodable<typename std::remove_cvref_t<decltype(std::get<I>(
                 Record<T>::fields))>::member_type>()) &&
            ...);
  }
  (std::make_index_sequence<field_count<T>()>{});
}

// Mirrors the order of the cases in decode_into.
template <class M>
constexpr bool direct_decodable() {
  if constexpr (std::is_same_v<M, Json> || std::is_same_v<M, OrderedJson>) {
    return false;
  } else if constexpr (is_optional<M>::value) {
    return direct_decodable<typename M::value_type>();
  } else if constexpr (HasCodec<M>) {
    return false;
  } else if constexpr (std::is_arithmetic_v<M> || std::is_same_v<M, std::string>) {
    return true;
  } else if constexpr (is_vector<M>::value) {
    return !std::is_same_v<M, std::vector<bool>> && direct_decodable<typename M::value_type>();
  } else if constexpr (is_string_map<M>::value) {
    return direct_decodable<typename M::mapped_type>();
  } else if constexpr (IsRecord<M>) {
    return direct_record_fields<M>();
  } else {
    return false;
  }
}

template <class M>
bool direct_into(Reader& r, M& out);

template <class T>
bool direct_record(Reader& r, T& out) {
  constexpr std::size_t n = field_count<T>();
  if (!r.open('{')) return false;
  bool seen[n > 0 ? n : 1] = {};
  std::string scratch;  // for keys with escapes
  for (int more = r.first('}'); more != 0; more = r.next('}')) {
    if (more < 0) return false;
    std::string_view key;
    if (!r.key(key, scratch)) return false;
    const std::size_t index = field_index<T>(key);
    if (index == kNoOffset) {
      if (!r.skip()) return false;
      continue;
    }
    if (seen[index]) return false;
    seen[index] = true;
    bool ok = false;
    with_field<T>(index, [&](const auto& f) { ok = direct_into(r, out.*(f.member)); });
    if (!ok) return false;
  }
  return settle_unseen(seen, out) == kNoOffset;
}

template <class M>
bool direct_into(Reader& r, M& out) {
  if constexpr (is_optional<M>::value) {
    if (r.peek() == 'n') {
      out.reset();
      return r.literal("null");
    }
    if (!out) out.emplace();
    return direct_into(r, *out);
  } else if constexpr (std::is_same_v<M, bool>) {
    const char c = r.peek();
    out = c == 't';
    return c == 't' ? r.literal("true") : c == 'f' && r.literal("false");
  } else if constexpr (std::is_integral_v<M>) {
    Number number;
    if (!r.number(number)) return false;
    if (number.kind == Kind::Unsigned) {
      if (number.u > static_cast<std::uint64_t>(std::numeric_limits<M>::max())) return false;
      out = static_cast<M>(number.u);
      return true;
    }
    if constexpr (std::is_signed_v<M>) {
      if (number.kind == Kind::Signed &&
          number.i >= static_cast<std::int64_t>(std::numeric_limits<M>::min())) {
        out = static_cast<M>(number.i);
        return true;
      }
    }
    return false;
  } else if constexpr (std::is_floating_point_v<M>) {
    Number number;
    if (!r.number(number)) return false;
    out = to_real<M>(number.as_double());
    return true;
  } else if constexpr (std::is_same_v<M, std::string>) {
    return r.string_into(out);
  } else if constexpr (is_vector<M>::value) {
    if (!r.open('[')) return false;
    out.clear();
    for (int more = r.first(']'); more != 0; more = r.next(']')) {
      if (more < 0) return false;
      out.emplace_back();
      if (!direct_into(r, out.back())) return false;
    }
    return true;
  } else if constexpr (is_string_map<M>::value) {
    if (!r.open('{')) return false;
    out.clear();
    std::string scratch;
    for (int more = r.first('}'); more != 0; more = r.next('}')) {
      if (more < 0) return false;
      std::string_view key;
      if (!r.key(key, scratch)) return false;
      typename M::mapped_type mapped{};
      if (!direct_into(r, mapped)) return false;
      out.insert_or_assign(std::string(key), std::move(mapped));
    }
    return true;
  } else {
    static_assert(IsRecord<M>);
    return direct_record(r, out);
  }
}

// Whether the whole text decoded into `out`; when not, `out` holds whatever was read so far.
template <class T>
bool decode_direct(std::string_view text, T& out) {
  if (text.size() >= Document::kMaxText) return false;
  Reader r(text);
  return direct_into(r, out) && r.finish();
}

template <class M>
OrderedJson encode_value(const M& v);

template <class T>
OrderedJson encode_record(const T& rec) {
  OrderedJson obj = OrderedJson::object();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using M = typename std::remove_cvref_t<decltype(f)>::member_type;
              const M& value = rec.*(f.member);
              if constexpr (is_optional<M>::value) {
                if (!value.has_value() && f.omit_if_none) return;
              }
              OrderedJson encoded;
              if (f.encoder != nullptr) {
                encoded = f.encoder(value);
              } else if constexpr (has_json_form<M>()) {
                encoded = encode_value(value);
              }
              obj.emplace(std::string(f.key), std::move(encoded));
            }(),
            ...);
      },
      Record<T>::fields);
  return obj;
}

template <class M>
OrderedJson encode_value(const M& v) {
  if constexpr (std::is_same_v<M, OrderedJson>) {
    return v;
  } else if constexpr (std::is_same_v<M, Json>) {
    return OrderedJson(v);
  } else if constexpr (is_optional<M>::value) {
    return v.has_value() ? encode_value(*v) : OrderedJson(nullptr);
  } else if constexpr (HasCodec<M>) {
    return Codec<M>::encode(v);
  } else if constexpr (std::is_same_v<M, bool>) {
    return OrderedJson(v);
  } else if constexpr (std::is_integral_v<M>) {
    if constexpr (std::is_signed_v<M>) {
      return OrderedJson(static_cast<std::int64_t>(v));
    } else {
      return OrderedJson(static_cast<std::uint64_t>(v));
    }
  } else if constexpr (std::is_same_v<M, float>) {
    return OrderedJson(f32_value(v));
  } else if constexpr (std::is_floating_point_v<M>) {
    return OrderedJson(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const M&, std::string_view>) {
    return OrderedJson(std::string(std::string_view(v)));
  } else if constexpr (is_vector<M>::value) {
    OrderedJson arr = OrderedJson::array();
    for (const auto& item : v) arr.push_back(encode_value(item));
    return arr;
  } else if constexpr (is_string_map<M>::value) {
    OrderedJson obj = OrderedJson::object();
    for (const auto& [key, item] : v) obj.emplace(key, encode_value(item));
    return obj;
  } else if constexpr (IsRecord<M>) {
    return encode_record(v);
  } else {
    static_assert(sizeof(M) == 0, "no JSON form for this type: declare Record<T> or Codec<T>");
  }
}

}  // namespace detail

// Decodes a value already parsed (command arguments, cached members): no position in errors.
template <class T>
std::expected<T, std::string> decode(const Json& value) {
  T out{};
  detail::DecodeError err;
  if (!detail::decode_into(value, out, err)) return std::unexpected(std::move(err.message));
  return out;
}

template <class T>
std::expected<T, std::string> decode(const OrderedJson& value) {
  return decode<T>(Json(value));
}

namespace detail {

// decode_text through the positioned document alone.
template <class T>
std::expected<T, std::string> decode_positioned(std::string_view text) {
  auto document = parse_positioned(text);
  if (!document) return std::unexpected(std::move(document.error()));
  T out{};
  DecodeError err;
  if (!decode_into(document->root(), out, err)) {
    if (err.offset != kNoOffset) err.message += position_suffix(text, err.offset);
    return std::unexpected(std::move(err.message));
  }
  return out;
}

}  // namespace detail

// Decodes JSON text (files, web replies, AI answers): syntax and decoding errors end in
// " at line L column C".
template <class T>
std::expected<T, std::string> decode_text(std::string_view text) {
  if constexpr (detail::direct_decodable<T>()) {
    T out{};
    if (detail::decode_direct(text, out)) return out;
  }
  return detail::decode_positioned<T>(text);
}

// A record (or list, map, optional, scalar of record-able types) as JSON in field order.
// An absent optional is null unless its field says skip_if_none.
template <class T>
OrderedJson to_json(const T& value) {
  return detail::encode_value(value);
}

// The same as a generic value (object keys in ascending byte order).
template <class T>
Json to_value(const T& value) {
  return Json(detail::encode_value(value));
}

}  // namespace kavrel::json
