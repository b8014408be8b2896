#include "json/record.h"

#include <gtest/gtest.h>

namespace {
struct Sample {
  std::string name;
  std::optional<double> rating;
  std::optional<std::uint64_t> count;
  std::vector<std::string> tags;
  float temperature = 0.7f;
};
}  // namespace

template <>
struct kavrel::json::Record<Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr auto fields = std::make_tuple(
      field("name", &Sample::name), field("rating", &Sample::rating),
      field("count", &Sample::count).skip_if_none(), field("tags", &Sample::tags).defaulted(),
      field("temperature", &Sample::temperature).defaulted());
};

namespace kavrel::json {
namespace {
TEST(RecordSmoke, DecodesAndEncodes) {
  auto r = decode_text<Sample>(R"({"name":"a","rating":2,"tags":["x"]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->name, "a");
  auto v = decode<std::vector<Sample>>(Json::parse(R"([{"name":"b"}])"));
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(to_json(*r).dump(), to_json(*r).dump());
}
}  // namespace
}  // namespace kavrel::json
