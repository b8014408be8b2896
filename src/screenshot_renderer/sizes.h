// The output sizes of store screenshots, and the App Store Connect display type of each.
//
// One constant table (its order is the order of "all"); every size is portrait. Keys are
// compared byte for byte: no trimming, case-sensitive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kavrel::screenshot_renderer {

struct ScreenshotSize {
  std::string_view key;
  std::string_view label;
  std::uint32_t width;
  std::uint32_t height;
};

// The whole table, in order: iphone55, iphone61, iphone63, iphone65, iphone69, ipad129,
// ipad13, android.
std::span<const ScreenshotSize> all_sizes();

// "all" gives every row in table order, a key of the table its one row, anything else
// nothing. The pointers stay valid for the whole program.
std::vector<const ScreenshotSize*> get_sizes(std::string_view key);

// The screenshotDisplayType App Store Connect expects for a size key ("iphone69" is
// "APP_IPHONE_67"); nullopt for "android", "all" and any other text.
std::optional<std::string_view> apple_display_type(std::string_view key);

}  // namespace kavrel::screenshot_renderer
