// The table of screenshot sizes and the App Store Connect display type of each key.
#include "screenshot_renderer/sizes.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrel::screenshot_renderer {
namespace {

// Compares the size table with a copy written out here, looks rows up by key, and checks the
// display type for each key. get_sizes returns pointers into the shared table, not copies, so rows
// can be compared by address. The order of the table counts too, as "all" must return it
// unchanged.
TEST(ScreenshotSizes, AllIsTheWholeTableInOrder) {
  struct Row {
    std::string_view key, label;
    std::uint32_t width, height;
  };
  const Row expected[] = {
      {"iphone55", "iPhones 5.5\"", 1242, 2208}, {"iphone61", "iPhones 6.1\"", 1170, 2532},
      {"iphone63", "iPhones 6.3\"", 1206, 2622}, {"iphone65", "iPhones 6.5\"", 1284, 2778},
      {"iphone69", "iPhones 6.9\"", 1320, 2868}, {"ipad129", "iPad Pro 12.9\"", 2048, 2732},
      {"ipad13", "iPad 13\"", 2064, 2752},       {"android", "Android 16:9", 2160, 3840},
  };
  const auto rows = get_sizes("all");
  // Stops here on a different length, since the loop indexes both lists with the same i.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->key, expected[i].key);
    EXPECT_EQ(rows[i]->label, expected[i].label);
    EXPECT_EQ(rows[i]->width, expected[i].width);
    EXPECT_EQ(rows[i]->height, expected[i].height);
    EXPECT_GT(rows[i]->height, rows[i]->width) << "portrait: " << rows[i]->key;
    EXPECT_EQ(rows[i], &all_sizes()[i]);
  }
  EXPECT_EQ(rows.front()->key, "iphone55");
  EXPECT_EQ(rows.back()->key, "android");
  // The inch sign is a literal double quote at the end of the label.
  EXPECT_EQ(rows[4]->label, std::string("iPhones 6.9") + '"');
}

TEST(ScreenshotSizes, OneKeyGivesItsRow) {
  for (const ScreenshotSize& size : all_sizes()) {
    const auto rows = get_sizes(size.key);
    ASSERT_EQ(rows.size(), 1u) << size.key;
    EXPECT_EQ(rows[0], &size);
  }
  const auto rows = get_sizes("iphone65");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->width, 1284u);
  EXPECT_EQ(rows[0]->height, 2778u);
}

TEST(ScreenshotSizes, UnknownKeysGiveNothing) {
  using namespace std::string_view_literals;
  // Keys must match exactly, with no trimming and no change of case. The sv suffix keeps the NUL
  // in the last key, making it nine characters long; as a plain C string it would end early and
  // become the valid "iphone65".
  for (std::string_view key : {"iphone67"sv, "ipad"sv, ""sv, "IPHONE65"sv, "iphone65 "sv, " all"sv,
                               "All"sv, "iphone65\0"sv})
    EXPECT_TRUE(get_sizes(key).empty()) << key;
}

TEST(AppleDisplayType, MapsEverySizeKey) {
  // Types are shared: iphone63 and iphone61 map to one, ipad129 and ipad13 to another. The
  // iphone69 key maps to a type ending in 67, though "iphone67" itself is no key. Android has a
  // size but no Apple type.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"iphone69", "APP_IPHONE_67"},  {"iphone65", "APP_IPHONE_65"},
      {"iphone63", "APP_IPHONE_61"},  {"iphone61", "APP_IPHONE_61"},
      {"iphone55", "APP_IPHONE_55"},  {"ipad129", "APP_IPAD_PRO_129"},
      {"ipad13", "APP_IPAD_PRO_129"}, {"android", std::nullopt},
      {"all", std::nullopt},          {"IPHONE69", std::nullopt},
      {"iphone67", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(apple_display_type(key), type) << key;
}

}  // namespace
}  // namespace kavrel::screenshot_renderer
