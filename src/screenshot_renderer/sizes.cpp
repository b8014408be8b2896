#include "screenshot_renderer/sizes.h"

#include <array>

namespace kavrel::screenshot_renderer {
namespace {

// The labels of the Apple devices end in a double quote, standing for inches.
constexpr std::array<ScreenshotSize, 8> kSizes{{
    {"iphone55", "iPhones 5.5\"", 1242, 2208},
    {"iphone61", "iPhones 6.1\"", 1170, 2532},
    {"iphone63", "iPhones 6.3\"", 1206, 2622},
    {"iphone65", "iPhones 6.5\"", 1284, 2778},
    {"iphone69", "iPhones 6.9\"", 1320, 2868},
    {"ipad129", "iPad Pro 12.9\"", 2048, 2732},
    {"ipad13", "iPad 13\"", 2064, 2752},
    {"android", "Android 16:9", 2160, 3840},
}};

}  // namespace

std::span<const ScreenshotSize> all_sizes() { return kSizes; }

std::vector<const ScreenshotSize*> get_sizes(std::string_view key) {
  std::vector<const ScreenshotSize*> rows;
  for (const ScreenshotSize& size : kSizes)
    if (key == "all" || size.key == key) rows.push_back(&size);
  return rows;
}

std::optional<std::string_view> apple_display_type(std::string_view key) {
  // App Store Connect files the 6.9-inch iPhones under its 6.7-inch display type.
  if (key == "iphone69") return "APP_IPHONE_67";
  if (key == "iphone65") return "APP_IPHONE_65";
  if (key == "iphone61" || key == "iphone63") return "APP_IPHONE_61";
  if (key == "iphone55") return "APP_IPHONE_55";
  if (key == "ipad129" || key == "ipad13") return "APP_IPAD_PRO_129";
  return std::nullopt;
}

}  // namespace kavrel::screenshot_renderer
