/*
 * Decodes JSON into plain structs and encodes them back, then compares results and error texts
 * with exact expectations. A Record specialisation per struct lists its fields once, and that list
 * serves both directions: it matches keys on reading, gives the positions of the array form, and
 * sets the key order on writing. Input takes one of two paths, decode() from a value already
 * parsed or decode_text() straight from text, and the second adds line and column to the same
 * messages. The specialisations stand ahead of the tests because they must be declared before a
 * use would instantiate the primary template.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace {

// Nested inside Sample and listed in Extra, so its errors surface through an outer record:
// `{"inner":{}}` reports the missing `label` of this struct, not a fault of `inner`.
struct Inner {
  std::string label;
  std::optional<std::uint32_t> size;
};

// One field of each kind: required text, optional real, optional integer left out when absent,
// defaulted integer and list, nested optional record, required boolean.
struct Sample {
  std::string name;
  std::optional<double> rating;
  std::optional<std::uint64_t> count;
  // The initialiser is what a missing `level` decodes to, because the field is marked defaulted()
  // below; AcceptedForms expects 3.
  std::int32_t level = 3;
  std::vector<std::string> tags;
  std::optional<Inner> inner;
  // The initialiser does not make the key optional. Without defaulted() in the field list, a
  // missing `enabled` is still an error.
  bool enabled = false;
};

// A settings-like record: every missing key takes the default-constructed record's value.
struct Prefs {
  std::string api_base_url = "http://localhost:1234/v1";
  std::optional<std::string> api_key;
  bool headless = true;
  std::uint32_t competitor_cache_days = 7;
  // A 32-bit real on purpose: reading rounds or overflows to float, and messages say f32 instead
  // of f64.
  float temperature = 0.7f;
};

enum class Tone { Formal, Casual };

struct Extra {
  std::map<std::string, std::uint32_t> counts;
  kavrel::json::Json payload;
  Tone tone = Tone::Formal;
  std::vector<Inner> items;
  // A JSON null for this field means "absent": the optional ends up empty and does not hold a null
  // value.
  std::optional<kavrel::json::Json> meta;
};

std::expected<Tone, std::string> decode_tone(const kavrel::json::Json& v) {
  if (v == "formal") return Tone::Formal;
  if (v == "casual") return Tone::Casual;
  // Has to come before the get<std::string>() below, which needs a string; a number or null ends
  // here with an invalid type message.
  if (!v.is_string()) return std::unexpected(kavrel::json::invalid_type(v, "a tone"));
  return std::unexpected("unknown variant `" + v.get<std::string>() +
                         "`, expected `formal` or `casual`");
}

// The counterpart of decode_tone: the two spellings must stay the same in both, or a written
// record would not read back.
kavrel::json::OrderedJson encode_tone(const Tone& t) {
  return t == Tone::Formal ? "formal" : "casual";
}

}  // namespace

// `size` has no modifier but is optional, so `{"label":"a"}` is accepted. In the array form its
// place must still be filled: `["l"]` fails with length 1 where 2 elements are expected, while
// `["l",null]` is fine.
template <>
struct kavrel::json::Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields =
      std::make_tuple(field("label", &Inner::label), field("size", &Inner::size));
};

template <>
struct kavrel::json::Record<Sample> {
  // Appears in messages as "expected struct Sample", so changing it changes the expected texts
  // below.
  static constexpr std::string_view name = "Sample";
  // The order here is a contract. It is the key order of the output and the element order of the
  // array form, as in `["c",4.5,7,2,["t"],["l",null],true]`, and the number of entries is the 7
  // quoted in length errors. skip_if_none() acts on writing, where an absent `count` vanishes but
  // an absent `rating` becomes null.
  static constexpr auto fields = std::make_tuple(
      field("name", &Sample::name), field("rating", &Sample::rating),
      field("count", &Sample::count).skip_if_none(), field("level", &Sample::level).defaulted(),
      field("tags", &Sample::tags).defaulted(), field("inner", &Sample::inner),
      field("enabled", &Sample::enabled));
};

template <>
struct kavrel::json::Record<Prefs> {
  static constexpr std::string_view name = "Prefs";
  // Makes missing keys fall back to the values of a default-constructed Prefs, so the fields need
  // no defaulted() of their own. It also permits short arrays.
  static constexpr bool defaults = true;
  // The JSON names are camelCase and differ from the member names; messages and output use the
  // names given here.
  static constexpr auto fields = std::make_tuple(
      field("apiBaseUrl", &Prefs::api_base_url), field("apiKey", &Prefs::api_key).skip_if_none(),
      field("headless", &Prefs::headless),
      field("competitorCacheDays", &Prefs::competitor_cache_days),
      field("temperature", &Prefs::temperature));
};

template <>
struct kavrel::json::Record<Extra> {
  static constexpr std::string_view name = "Extra";
  // Tone has no Record, so its field carries both hooks; the other members are handled by their
  // types.
  static constexpr auto fields =
      std::make_tuple(field("counts", &Extra::counts), field("payload", &Extra::payload),
                      field("tone", &Extra::tone).decode_with(decode_tone).encode_with(encode_tone),
                      field("items", &Extra::items), field("meta", &Extra::meta));
};

namespace kavrel::json {
namespace {

// The error is compared as a whole, so wording, quoting and position are all pinned.
struct Case {
  std::string input;
  std::string error;
};

// A parse failure is reported but does not stop the caller, which then works on a null value. The
// streamed v.error() is evaluated just when the expectation fails, so it is not read from a result
// that holds a value.
Json parsed(const std::string& text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << v.error();
  return v.value_or(Json());
}

// Every decoding message, from a parsed value (no position).
TEST(RecordDecode, MessagesFromValues) {
  // The numeric cases sit right at the limits. 18446744073709551616 is one more than the largest
  // u64, so the parsed value is a real and the message calls it a floating point. -2147483649 is
  // one below the smallest i32 but still an integer, hence "invalid value" and not "invalid type".
  // For `["a",null,null]` the elements cover indexes 0 to 2, `level` and `tags` at 3 and 4 take
  // defaults, and `inner` at 5 finds nothing: length 5, although `inner` may be left out of an
  // object.
  const Case cases[] = {
      {R"({"enabled":true})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `enabled`"},
      {R"({"name":"a","enabled":true,"count":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","enabled":true,"count":3.5})",
       "invalid type: floating point `3.5`, expected u64"},
      {R"({"name":"a","enabled":true,"count":2.0})",
       "invalid type: floating point `2.0`, expected u64"},
      {R"({"name":"a","enabled":true,"count":"7"})", "invalid type: string \"7\", expected u64"},
      {R"({"name":"a","enabled":true,"count":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"name":"a","enabled":true,"level":3000000000})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"name":"a","enabled":true,"level":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"name":"a","enabled":true,"rating":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"name":"a","enabled":true,"rating":true})",
       "invalid type: boolean `true`, expected f64"},
      {R"({"name":5,"enabled":true})", "invalid type: integer `5`, expected a string"},
      {R"({"name":null,"enabled":true})", "invalid type: null, expected a string"},
      {R"({"name":"a","enabled":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"name":"a","enabled":"q\"b\\\n\u0001\u00e9"})",
       "invalid type: string \"q\\\"b\\\\\\n\\u{1}\xC3\xA9\", expected a boolean"},
      {R"({"name":"a","enabled":true,"tags":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"a","enabled":true,"tags":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","enabled":true,"inner":"x"})",
       "invalid type: string \"x\", expected struct Inner"},
      {R"({"name":"a","enabled":true,"inner":{}})", "missing field `label`"},
      {R"({"name":"a","enabled":true,"inner":{"label":"l","size":-5}})",
       "invalid value: integer `-5`, expected u32"},
      {R"({"name":"a","enabled":true,"inner":["l"]})",
       "invalid length 1, expected struct Inner with 2 elements"},
      {R"({"name":"a","enabled":true,"inner":["l",1,2]})",
       "invalid length 3, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"(["a",1])", "invalid length 2, expected struct Sample with 7 elements"},
      // Counted by the field that found no value (defaulted fields before it count too).
      {R"(["a",null,null])", "invalid length 5, expected struct Sample with 7 elements"},
      {R"(["a",null,null,5,[],null,true,9])", "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = decode<Sample>(parsed(c.input));
    // Stops the test here, since reading error() from a result that holds a value is not allowed.
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
}

// The same rules from text, with the position: type and value errors just past the value
// (containers at their opening bracket), missing fields and lengths past the record's closing
// bracket, repeated keys past the second key.
TEST(RecordDecode, MessagesFromTextCarryPositions) {
  // Columns count the bytes consumed so far. In `{"name":["a"]}` the bracket is the ninth byte but
  // is not yet consumed, so the column is 8. In the duplicate case with blanks, the second key
  // ends at column 19 and the blank before the colon is consumed too, giving 20. The two-byte é
  // moves the later error to column 24, where counting characters would give 23. Errors come in
  // text order: `{"name":1,"name":"b"}` fails on the first value before the repeated key is seen.
  const Case cases[] = {
      {R"({"enabled":true})", "missing field `name` at line 1 column 16"},
      {R"({"name":"a","name":"b","enabled":true})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a", "name" : "b"})", "duplicate field `name` at line 1 column 20"},
      {R"({"name":1,"name":"b"})",
       "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"name":"a","count":-1,"enabled":true})",
       "invalid value: integer `-1`, expected u64 at line 1 column 22"},
      {R"({"name":"a","count":3.5})",
       "invalid type: floating point `3.5`, expected u64 at line 1 column 23"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":["a"]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"name":"a","tags":{"x":1}})",
       "invalid type: map, expected a sequence at line 1 column 19"},
      {R"({"name":"a","enabled":null})",
       "invalid type: null, expected a boolean at line 1 column 26"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {R"(["a",1])", "invalid length 2, expected struct Sample with 7 elements at line 1 column 7"},
      {R"(["a",null,null,5,[],null,true,9])",
       "invalid length 8, expected fewer elements in array at line 1 column 32"},
      {R"({"name":"a","inner":{"size":1},"enabled":true})",
       "missing field `label` at line 1 column 30"},
      {R"({"name":"a","inner":["l"]})",
       "invalid length 1, expected struct Inner with 2 elements at line 1 column 25"},
      {"{\n  \"name\": \"a\",\n  \"count\": \"7\"\n}",
       "invalid type: string \"7\", expected u64 at line 3 column 14"},
      {"{\"name\":\"\xC3\xA9\",\"count\":\"x\"}",
       "invalid type: string \"x\", expected u64 at line 1 column 24"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    // Text that isn't valid JSON goes through the same call, so syntax errors such as the trailing
    // comma arrive in the same error string.
    auto r = decode_text<Sample>(c.input);
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
}

TEST(RecordDecode, AcceptedForms) {
  // An unknown key is skipped even when it occurs twice; the duplicate check concerns the record's
  // own fields.
  auto min = decode_text<Sample>(R"({"name":"a","enabled":true,"x":1,"x":[2],"rating":null})");
  ASSERT_TRUE(min.has_value()) << min.error();
  EXPECT_EQ(min->name, "a");
  EXPECT_FALSE(min->rating.has_value());
  EXPECT_FALSE(min->count.has_value());
  EXPECT_EQ(min->level, 3);
  EXPECT_TRUE(min->tags.empty());
  EXPECT_FALSE(min->inner.has_value());
  EXPECT_TRUE(min->enabled);

  // Carries the largest u64 and u32 to show that they survive without passing through a signed
  // type or a double. `rating` is given as the integer 4 and accepted as a real.
  auto full = decode_text<Sample>(
      R"({"name":"b","rating":4,"count":18446744073709551615,"level":-7,)"
      R"("tags":["t","u"],"inner":{"label":"l","size":4294967295},"enabled":false})");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->rating, 4.0);
  EXPECT_EQ(full->count, 18446744073709551615u);
  EXPECT_EQ(full->level, -7);
  EXPECT_EQ(full->tags, (std::vector<std::string>{"t", "u"}));
  ASSERT_TRUE(full->inner.has_value());
  EXPECT_EQ(full->inner->size, 4294967295u);

  // The array form: the values in field order; null for an absent optional.
  auto arr = decode<Sample>(parsed(R"(["c",4.5,7,2,["t"],["l",null],true])"));
  ASSERT_TRUE(arr.has_value()) << arr.error();
  EXPECT_EQ(arr->rating, 4.5);
  EXPECT_EQ(arr->count, 7u);
  EXPECT_EQ(arr->inner->label, "l");
  EXPECT_FALSE(arr->inner->size.has_value());

  // Values built in code: a non-negative signed integer reads as unsigned.
  auto built = decode<Sample>(Json{{"name", "d"}, {"enabled", false}, {"count", 5}});
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->count, 5u);
}

// Strings with escapes are read from the text when a field asks for them: keys match by
// their value, values arrive unescaped, and a key spelled two ways is still one field.
TEST(RecordDecode, EscapedKeysAndValues) {
  // The first key is `name` with its `a` written as an escape. The unread key holds escapes as
  // well, to show that skipping a value copes with them.
  auto r = decode_text<Sample>(
      R"({"n\u0061me":"a\n\"b\" \u00e9\uD83D\uDE00","enabled":true,)"
      R"("tags":["\t", "x\/y", "plain"],"inner":{"l\u0061bel":"\\"},"unread":"\u0041\n"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->name, "a\n\"b\" \xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(r->tags, (std::vector<std::string>{"\t", "x/y", "plain"}));
  ASSERT_TRUE(r->inner.has_value());
  EXPECT_EQ(r->inner->label, "\\");
  // The column follows the text as written: the second key takes 11 characters with its
  // six-character escape, from 28 to 38. Counting the unescaped key would end at 33.
  EXPECT_EQ(decode_text<Sample>(R"({"name":"a","enabled":true,"n\u0061me":"b"})").error(),
            "duplicate field `name` at line 1 column 38");
  EXPECT_EQ(decode_text<Sample>(R"({"name":"a","enabled":"\u00e9\n"})").error(),
            "invalid type: string \"\xC3\xA9\\n\", expected a boolean at line 1 column 32");
  // Escapes on either side of long runs, wherever they fall against the blocks the value is
  // copied in.
  for (std::size_t k = 0; k <= 40; ++k) {
    const std::string run(k, 'r');
    const std::string text = "[\"\\n" + run + "\\u00e9" + run + "\\\"\", \"" + run + "\\t\"]";
    auto rows = decode_text<std::vector<std::string>>(text);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ(*rows, (std::vector<std::string>{"\n" + run + "\xC3\xA9" + run + "\"", run + "\t"}))
        << k;
  }
}

// The first error ends a whole list.
TEST(RecordDecode, ListsStopAtFirstError) {
  // The third element is wrong in two ways, a text `size` and no `label`, yet the message is about
  // the second, whose value 1 ends at column 25.
  auto r = decode_text<std::vector<Inner>>(R"([{"label":"a"},{"label":1},{"size":"x"}])");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "invalid type: integer `1`, expected a string at line 1 column 25");
  // Elements are decoded one by one, so the object and array forms may be mixed in one list.
  auto ok = decode<std::vector<Inner>>(parsed(R"([{"label":"a"},["b",2]])"));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ((*ok)[1].label, "b");
  EXPECT_EQ(decode<std::vector<std::string>>(parsed(R"(["a",null])")).error(),
            "invalid type: null, expected a string");
  EXPECT_EQ(decode<std::vector<std::string>>(parsed(R"({"a":1})")).error(),
            "invalid type: map, expected a sequence");
}

TEST(RecordDecode, WholeRecordDefaults) {
  // The record default reaches fields whose types are not optional; for Sample the same input
  // would fail on `name`.
  auto empty = decode_text<Prefs>("{}");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->api_base_url, "http://localhost:1234/v1");
  EXPECT_TRUE(empty->headless);
  EXPECT_EQ(empty->competitor_cache_days, 7u);

  // Unknown `theme` is ignored, and null for the optional apiKey means absent. Naming one key
  // leaves the others at their defaults.
  auto some = decode_text<Prefs>(R"({"headless":false,"theme":"dark","apiKey":null})");
  ASSERT_TRUE(some.has_value()) << some.error();
  EXPECT_FALSE(some->headless);
  EXPECT_FALSE(some->api_key.has_value());
  EXPECT_EQ(some->competitor_cache_days, 7u);

  // Defaults stand in for missing keys and not for bad values: a key that is present must decode.
  EXPECT_EQ(decode_text<Prefs>(R"({"competitorCacheDays":-1})").error(),
            "invalid value: integer `-1`, expected u32 at line 1 column 25");
  EXPECT_EQ(decode_text<Prefs>(R"({"temperature":"hot"})").error(),
            "invalid type: string \"hot\", expected f32 at line 1 column 20");
  // 32-bit reals round to nearest; beyond the range they become infinite.
  auto huge = decode_text<Prefs>(R"({"temperature":1e300})");
  ASSERT_TRUE(huge.has_value()) << huge.error();
  EXPECT_TRUE(std::isinf(huge->temperature));
  auto near_max = decode_text<Prefs>(R"({"temperature":3.4028235e38})");
  ASSERT_TRUE(near_max.has_value()) << near_max.error();
  // 3.4028235e38 is the shortest decimal for the largest float; it must round to that value and
  // not tip over into infinity.
  EXPECT_EQ(near_max->temperature, std::numeric_limits<float>::max());

  // decode() takes the order-keeping value type as well as the sorted one.
  auto ordered = decode<Prefs>(OrderedJson{{"headless", false}});
  ASSERT_TRUE(ordered.has_value()) << ordered.error();
  EXPECT_FALSE(ordered->headless);

  // One element out of five is enough here, whereas Sample rejects `["a",1]` with an invalid
  // length.
  auto short_array = decode<Prefs>(parsed(R"(["http://x"])"));
  ASSERT_TRUE(short_array.has_value()) << short_array.error();
  EXPECT_EQ(short_array->api_base_url, "http://x");
  EXPECT_TRUE(short_array->headless);
}

TEST(RecordDecode, MapsRawValuesAndHooks) {
  // A repeated key in a map is no error, unlike a repeated record field: `a` is first 1, then 3,
  // and the later value stays.
  auto r = decode_text<Extra>(
      R"({"counts":{"b":2,"a":1,"a":3},"payload":{"z":[1,{"k":null}]},"tone":"casual",)"
      R"("items":[{"label":"x"}],"meta":null})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->counts, (std::map<std::string, std::uint32_t>{{"a", 3}, {"b", 2}}));
  EXPECT_EQ(to_compact(r->payload), R"({"z":[1,{"k":null}]})");
  EXPECT_EQ(r->tone, Tone::Casual);
  EXPECT_FALSE(r->meta.has_value());

  // The inputs also omit `meta` without complaint, because it is optional. An error inside a map
  // value points at that value: the -1 ends at column 23.
  const Case cases[] = {
      {R"({"counts":{"a":1,"b":-1},"payload":null,"tone":"formal","items":[]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {R"({"counts":{},"payload":[1],"tone":"loud","items":[]})",
       "unknown variant `loud`, expected `formal` or `casual` at line 1 column 40"},
      {R"({"counts":[],"payload":1,"tone":"formal","items":[]})",
       "invalid type: sequence, expected a map at line 1 column 10"},
      {R"({"counts":{},"tone":"formal","items":[]})",
       "missing field `payload` at line 1 column 40"},
  };
  for (const auto& c : cases) {
    auto e = decode_text<Extra>(c.input);
    ASSERT_FALSE(e.has_value()) << c.input;
    EXPECT_EQ(e.error(), c.error) << c.input;
  }
}

TEST(RecordEncode, FieldOrderNullsAndSkips) {
  // `rating` and `inner` stay empty and are written as null, while the empty `count` disappears
  // because of skip_if_none().
  Sample s;
  s.name = "a";
  s.enabled = true;
  EXPECT_EQ(to_compact(to_json(s)),
            R"({"name":"a","rating":null,"level":3,"tags":[],"inner":null,"enabled":true})");
  s.count = 9;
  // A whole-numbered real keeps its ".0" on output, so it stays distinguishable from an integer.
  s.rating = 2.0;
  s.inner = Inner{"l", 4};
  s.tags = {"x"};
  EXPECT_EQ(to_compact(to_json(s)), R"({"name":"a","rating":2.0,"count":9,"level":3,"tags":["x"],)"
                                    R"("inner":{"label":"l","size":4},"enabled":true})");
  // As a generic value the keys come out in byte order.
  EXPECT_EQ(to_compact(to_value(s)),
            R"({"count":9,"enabled":true,"inner":{"label":"l","size":4},"level":3,)"
            R"("name":"a","rating":2.0,"tags":["x"]})");
  // What is written reads back the same.
  auto back = decode_text<Sample>(to_pretty(to_json(s)));
  ASSERT_TRUE(back.has_value()) << back.error();
  // Sample has no equality operator, so the two records are compared by their encoded text.
  EXPECT_EQ(to_compact(to_json(*back)), to_compact(to_json(s)));
}

TEST(RecordEncode, PrettyAndThirtyTwoBitReals) {
  // apiKey is absent and therefore has no line. The temperature is written as 0.7, the shortest
  // form for a float, not as the digits of its widened double.
  EXPECT_EQ(to_pretty(to_json(Prefs{})),
            "{\n"
            "  \"apiBaseUrl\": \"http://localhost:1234/v1\",\n"
            "  \"headless\": true,\n"
            "  \"competitorCacheDays\": 7,\n"
            "  \"temperature\": 0.7\n"
            "}");
  Extra e;
  // Both members are filled in reverse key order; the map and the Json value sort them, while the
  // record's own keys keep the field order.
  e.counts = {{"b", 1}, {"a", 2}};
  e.payload = Json{{"y", 1}, {"x", 2}};
  e.tone = Tone::Casual;
  EXPECT_EQ(to_compact(to_json(e)),
            R"({"counts":{"a":2,"b":1},"payload":{"x":2,"y":1},"tone":"casual","items":[],)"
            R"("meta":null})");
}

}  // namespace
}  // namespace kavrel::json
