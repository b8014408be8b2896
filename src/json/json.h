// JSON text in and out: our own parser (exact error texts with line and column), and the
// compact and indented writers every module uses.
//
// Values are nlohmann types: `nlohmann::json` keeps object keys in ascending byte order (objects
// built member by member), `nlohmann::ordered_json` keeps insertion order (records in field
// order). Parsing keeps the kind of every number: a non-negative integer becomes an unsigned
// value, a negative one a signed value, anything with a fraction or exponent (and an integer
// too large for 64 bits) a real.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kavrel::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The depth of nested arrays/objects that fails with "recursion limit exceeded" (so at most
// kMaxDepth - 1 levels are read); a bound that keeps hostile input off the stack.
inline constexpr std::size_t kMaxDepth = 128;

// Parses one JSON text. On failure the message reads like
// "expected `,` or `}` at line 3 column 7" (line from 1; column = bytes already read on that line).
// A key that occurs twice keeps its last value.
std::expected<Json, std::string> parse(std::string_view text);
std::expected<OrderedJson, std::string> parse_ordered(std::string_view text);

// The most memory parsing a reply from another host may take, as a multiple of the text's
// size, and the allowance on top of it that short texts get.
inline constexpr std::size_t kReplyMemoryFactor = 8;
inline constexpr std::size_t kReplyMemoryAllowance = 256 * 1024;

// A text from another host, parsed like parse() within kReplyMemoryFactor times its size (plus
// the allowance). The tree is built with a count of the bytes it takes; a text whose tree
// would take more (such as a long array of empty arrays, strings or objects: every one a
// separate allocation) is refused as soon as the count passes the bound, and what was built
// is freed, with "JSON text too dense to read: its values would take more than 8 times its N
// bytes in memory" (a syntax error anywhere in the text is reported instead, as by parse()).
std::expected<Json, std::string> parse_reply(std::string_view text);

// Compact: no white space at all.
std::string to_compact(const Json& value);
std::string to_compact(const OrderedJson& value);
// Indented: two spaces per level, one member or element per line, ": " after a key,
// "{}" and "[]" for empty containers. No trailing newline.
std::string to_pretty(const Json& value);
std::string to_pretty(const OrderedJson& value);

// Appending forms of the writers, for callers that build larger texts.
void write_compact(std::string& out, const Json& value);
void write_compact(std::string& out, const OrderedJson& value);
void write_pretty(std::string& out, const Json& value);
void write_pretty(std::string& out, const OrderedJson& value);

// `text` as a JSON string literal, quotes included: \" \\ \n \r \t \b \f, other control
// characters as \u00XX, everything else as is (non-ASCII stays raw UTF-8; invalid UTF-8
// sequences become U+FFFD so the output is always valid JSON).
void write_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);

// Reals in their shortest round-trip form: "1.0", "0.1", "1e16", "1.5e-7", "-0.0".
// Non-finite values are written as "null" by the writers; these two render them as
// "NaN", "inf" and "-inf".
std::string format_f64(double value);
std::string format_f32(float value);

// A 32-bit real as the double that writes as its own shortest form: f32_value(0.7f) writes
// "0.7", not "0.699999988079071". Store float fields through this.
double f32_value(float value);

}  // namespace kavrel::json
