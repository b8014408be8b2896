// Any bytes through the parser, the writers and the record decoder. Besides crashes, leaks and
// undefined behaviour, it stops on any disagreement: between our three parse forms, between a
// value and what its written text reads back as, between us and nlohmann's parser where both
// accept a text, between decoding from text and from the parsed value, and between the
// one-pass text decoder and the positioned document's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace {

struct Leaf {
  std::string label;
  std::optional<std::uint8_t> small;
  std::optional<std::int16_t> medium;
};

struct Fuzzed {
  std::string name;
  std::optional<double> real;
  std::optional<std::uint64_t> count;
  std::int32_t level = 3;
  std::vector<std::string> tags;
  std::optional<Leaf> leaf;
  bool flag = false;
  std::vector<Leaf> leaves;
  std::map<std::string, std::int64_t> scores;
  kavrel::json::Json raw;
  float ratio = 0.5f;
};

// Fuzzed without the member the one-pass decoder leaves to the positioned path.
struct Plain {
  std::string name;
  std::optional<double> real;
  std::optional<std::uint64_t> count;
  std::int32_t level = 3;
  std::vector<std::string> tags;
  std::optional<Leaf> leaf;
  bool flag = false;
  std::vector<Leaf> leaves;
  std::map<std::string, std::int64_t> scores;
  float ratio = 0.5f;
};

// The shape of an iTunes reply, so that the real replies the fuzzer starts from go all the way
// through the one-pass decoder.
struct Hit {
  std::string trackName;
  std::optional<std::uint64_t> trackId;
  std::optional<double> averageUserRating;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> screenshotUrls;
};

struct Hits {
  std::vector<Hit> results;
};

}  // namespace

template <>
struct kavrel::json::Record<Hit> {
  static constexpr std::string_view name = "Hit";
  static constexpr auto fields = std::make_tuple(
      field("trackName", &Hit::trackName), field("trackId", &Hit::trackId),
      field("averageUserRating", &Hit::averageUserRating), field("description", &Hit::description),
      field("screenshotUrls", &Hit::screenshotUrls));
};

template <>
struct kavrel::json::Record<Hits> {
  static constexpr std::string_view name = "Hits";
  static constexpr auto fields = std::make_tuple(field("results", &Hits::results));
};

template <>
struct kavrel::json::Record<Plain> {
  static constexpr std::string_view name = "Plain";
  static constexpr auto fields = std::make_tuple(
      field("name", &Plain::name), field("real", &Plain::real),
      field("count", &Plain::count).skip_if_none(), field("level", &Plain::level).defaulted(),
      field("tags", &Plain::tags).defaulted(), field("leaf", &Plain::leaf),
      field("flag", &Plain::flag), field("leaves", &Plain::leaves).defaulted(),
      field("scores", &Plain::scores).defaulted(), field("ratio", &Plain::ratio).defaulted());
};

template <>
struct kavrel::json::Record<Leaf> {
  static constexpr std::string_view name = "Leaf";
  static constexpr auto fields = std::make_tuple(
      field("label", &Leaf::label), field("small", &Leaf::small), field("medium", &Leaf::medium));
};

template <>
struct kavrel::json::Record<Fuzzed> {
  static constexpr std::string_view name = "Fuzzed";
  static constexpr auto fields = std::make_tuple(
      field("name", &Fuzzed::name), field("real", &Fuzzed::real),
      field("count", &Fuzzed::count).skip_if_none(), field("level", &Fuzzed::level).defaulted(),
      field("tags", &Fuzzed::tags).defaulted(), field("leaf", &Fuzzed::leaf),
      field("flag", &Fuzzed::flag), field("leaves", &Fuzzed::leaves).defaulted(),
      field("scores", &Fuzzed::scores).defaulted(), field("raw", &Fuzzed::raw).defaulted(),
      field("ratio", &Fuzzed::ratio).defaulted());
};

namespace {

using namespace kavrel;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "json_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The one-pass decoder takes a text only when the positioned path decodes it, to the same
// value; decode_text gives what the positioned path gives.
template <class T>
void check_direct(std::string_view text) {
  static_assert(json::detail::direct_decodable<T>());
  const auto positioned = json::detail::decode_positioned<T>(text);
  T direct{};
  if (json::detail::decode_direct(text, direct)) {
    if (!positioned.has_value())
      fail("one-pass decoder takes what the positioned path refuses", positioned.error());
    const std::string a = json::to_compact(json::to_json(direct));
    if (a != json::to_compact(json::to_json(*positioned))) fail("one-pass decoder differs", a);
  }
  const auto decoded = json::decode_text<T>(text);
  if (decoded.has_value() != positioned.has_value()) fail("decode_text disagrees", text);
  if (decoded.has_value()) {
    if (json::to_compact(json::to_json(*decoded)) != json::to_compact(json::to_json(*positioned))) {
      fail("decode_text value differs", text);
    }
  } else if (decoded.error() != positioned.error()) {
    fail("decode_text error differs", decoded.error() + " / " + positioned.error());
  }
}

void check_records(std::string_view text, const json::Json* value) {
  check_direct<Plain>(text);
  check_direct<Hits>(text);
  check_direct<std::vector<Leaf>>(text);
  check_direct<std::map<std::string, std::vector<double>>>(text);
  auto from_text = json::decode_text<Fuzzed>(text);
  auto list = json::decode_text<std::vector<Leaf>>(text);
  (void)list;
  if (value == nullptr) return;
  auto from_value = json::decode<Fuzzed>(*value);
  if (from_text.has_value()) {
    // A text that decodes also decodes as a parsed value, to the same record.
    if (!from_value.has_value()) fail("decoded from text but not from value", from_value.error());
    const std::string a = json::to_compact(json::to_json(*from_text));
    const std::string b = json::to_compact(json::to_json(*from_value));
    if (a != b) fail("text and value decode differently", a + " / " + b);
    // What is written reads back to the same record.
    auto again = json::decode_text<Fuzzed>(json::to_pretty(json::to_json(*from_text)));
    if (!again.has_value()) fail("written record does not read back", again.error());
    if (json::to_compact(json::to_json(*again)) != a) fail("record changed on round trip", a);
  } else if (from_value.has_value() &&
             from_text.error().rfind("duplicate field", 0) != 0) {
    fail("decoded from value but not from text", from_text.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  auto ordered = json::parse_ordered(text);
  auto positioned = json::detail::parse_positioned(text);
  if (value.has_value() != ordered.has_value() || value.has_value() != positioned.has_value()) {
    fail("parse forms disagree", text);
  }
  if (!value.has_value()) {
    if (value.error() != ordered.error() || value.error() != positioned.error()) {
      fail("parse errors disagree", value.error());
    }
    if (value.error().find(" at line ") == std::string::npos) fail("no position", value.error());
  }

  // A reply from another host reads the same, or is refused as too dense (only valid JSON is).
  auto reply = json::parse_reply(text);
  if (reply.has_value()) {
    if (!value.has_value() || *reply != *value) fail("reply differs from parse", text);
  } else if (value.has_value() ? reply.error().rfind("JSON text too dense to read: ", 0) != 0
                               : reply.error() != value.error()) {
    fail("reply refused differently", reply.error());
  }

  if (value.has_value()) {
    if (json::detail::to_json(positioned->root()) != *value) fail("positioned tree differs", text);
    for (const std::string& written : {json::to_compact(*value), json::to_pretty(*value)}) {
      auto back = json::parse(written);
      if (!back.has_value()) fail("written text does not parse", back.error());
      if (*back != *value) fail("value changed on round trip", written);
    }
    auto ordered_back = json::parse_ordered(json::to_compact(*ordered));
    if (!ordered_back.has_value() || json::to_compact(*ordered_back) != json::to_compact(*ordered)) {
      fail("ordered value changed on round trip", text);
    }
  }

  // An independent parser must agree wherever both accept the text; where only it accepts,
  // ours may only have refused for depth or a number too large for a double. (nlohmann takes a
  // NUL byte for the end of the input, so such texts are left out.)
  const bool has_nul = text.find('\0') != std::string_view::npos;
  const json::Json theirs =
      has_nul ? json::Json(json::Json::value_t::discarded)
              : json::Json::parse(text.begin(), text.end(), nullptr, false);
  if (!theirs.is_discarded()) {
    if (value.has_value()) {
      if (*value != theirs) fail("value differs from nlohmann", text);
    } else if (value.error().rfind("recursion limit exceeded", 0) != 0 &&
               value.error().rfind("number out of range", 0) != 0) {
      fail("nlohmann accepts what we refuse", value.error());
    }
  }

  check_records(text, value.has_value() ? &*value : nullptr);
  return 0;
}
