// What is checked before a run sends anything: texts within the stores' limits, images the
// stores accept. A store that refuses a field or an image half-way leaves a listing half
// written, so both are judged up front.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "store_publish/internal.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace {

struct FieldLimit {
  std::string_view label;
  std::string PublishListingData::*field;
  std::size_t limit;
};

// The same limits the listing page counts with.
constexpr std::array<FieldLimit, 6> kAppleLimits{{
    {"App name", &PublishListingData::app_name, 30},
    {"Subtitle", &PublishListingData::subtitle, 30},
    {"Keywords", &PublishListingData::keywords, 100},
    {"Promotional text", &PublishListingData::promotional_text, 170},
    {"Description", &PublishListingData::description, 4000},
    {"What's new", &PublishListingData::whats_new, 4000},
}};
constexpr std::array<FieldLimit, 3> kPlayLimits{{
    {"App name", &PublishListingData::app_name, 30},
    {"Short description", &PublishListingData::short_description, 80},
    {"Description", &PublishListingData::description, 4000},
}};

// The length a browser gives the text (UTF-16 code units): one per code point, two for
// those outside the Basic Multilingual Plane.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Width and height from a JPEG's first frame header, or nullopt when none comes before the
// image data (or the markers can't be followed).
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_size(std::string_view bytes) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  for (std::size_t at = 2; at + 4 <= bytes.size();) {
    if (byte(at) != 0xFF) return std::nullopt;
    const unsigned char marker = byte(at + 1);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > bytes.size()) return std::nullopt;
      return std::pair<std::uint32_t, std::uint32_t>{(byte(at + 7) << 8) | byte(at + 8),
                                                     (byte(at + 5) << 8) | byte(at + 6)};
    }
    at += 2 + ((static_cast<std::size_t>(byte(at + 2)) << 8) | byte(at + 3));
  }
  return std::nullopt;
}

// Width and height from a PNG's header or a JPEG's first frame header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(std::string_view bytes) {
  const auto mime = image_mime_type(bytes);
  if (!mime) return std::nullopt;
  if (*mime == "image/jpeg") return jpeg_size(bytes);
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  return std::pair<std::uint32_t, std::uint32_t>{big_endian(bytes, 16), big_endian(bytes, 20)};
}

// The portrait sizes App Store Connect takes per display type; each also turned for
// landscape. Apple names device groups, not display types, in its size list: where a type
// could stand for either of two groups (the 6.1-inch type: the 6.1" and the 6.3" iPhones;
// the 12.9-inch iPad type: the 12.9" and the 13" iPads), both groups' sizes are taken, so
// that only an image neither group has is refused here.
struct PixelSize {
  std::uint32_t width;
  std::uint32_t height;
};
struct AppleDisplay {
  std::string_view type;
  std::span<const PixelSize> sizes;
};
constexpr PixelSize kIphone67[] = {{1320, 2868}, {1290, 2796}, {1260, 2736}};
constexpr PixelSize kIphone65[] = {{1284, 2778}, {1242, 2688}};
constexpr PixelSize kIphone61[] = {
    {1206, 2622}, {1179, 2556}, {1170, 2532}, {1125, 2436}, {1080, 2340}};
constexpr PixelSize kIphone55[] = {{1242, 2208}};
constexpr PixelSize kIpadPro129[] = {{2064, 2752}, {2048, 2732}};
constexpr std::array<AppleDisplay, 5> kAppleDisplays{{
    {"APP_IPHONE_67", kIphone67},
    {"APP_IPHONE_65", kIphone65},
    {"APP_IPHONE_61", kIphone61},
    {"APP_IPHONE_55", kIphone55},
    {"APP_IPAD_PRO_129", kIpadPro129},
}};

// Google Play's rule for phone screenshots: each side 320 to 3840 pixels, the longer at most
// twice the shorter.
std::expected<void, std::string> check_play_dimensions(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t shorter = std::min(width, height);
  const std::uint32_t longer = std::max(width, height);
  if (shorter >= kMinPlayImageSide && longer <= kMaxPlayImageSide && longer <= 2 * shorter)
    return {};
  return std::unexpected(fmt::format(
      "{} x {} pixels; Google Play takes sides of {} to {} pixels, the longer at most twice the "
      "shorter",
      width, height, kMinPlayImageSide, kMaxPlayImageSide));
}

}  // namespace

namespace detail {

std::expected<void, std::string> check_field_limits(const PublishListingData& listing, bool play) {
  const std::span<const FieldLimit> limits =
      play ? std::span<const FieldLimit>(kPlayLimits) : std::span<const FieldLimit>(kAppleLimits);
  for (const FieldLimit& limit : limits) {
    const std::size_t length = utf16_length(listing.*limit.field);
    if (length > limit.limit)
      return std::unexpected(fmt::format("{} ({}) is {} characters; {} allows at most {}",
                                         limit.label, listing.language, length,
                                         play ? "Google Play" : "the App Store", limit.limit));
  }
  return {};
}

std::expected<void, std::string> check_apple_dimensions(std::string_view display_type,
                                                        std::string_view bytes) {
  const auto display = std::find_if(kAppleDisplays.begin(), kAppleDisplays.end(),
                                    [&](const AppleDisplay& d) { return d.type == display_type; });
  if (display == kAppleDisplays.end()) return {};
  const auto size = image_size(bytes);
  if (!size) return std::unexpected(std::string("its pixel size could not be read"));
  const auto [width, height] = *size;
  for (const PixelSize& taken : display->sizes)
    if ((width == taken.width && height == taken.height) ||
        (width == taken.height && height == taken.width))
      return {};
  std::string sizes;
  for (std::size_t i = 0; i < display->sizes.size(); ++i) {
    if (i > 0) sizes += i + 1 == display->sizes.size() ? " or " : ", ";
    sizes += fmt::format("{} x {}", display->sizes[i].width, display->sizes[i].height);
  }
  return std::unexpected(
      fmt::format("{} x {} pixels; {} takes {} pixels, portrait or landscape (turned)", width,
                  height, display_type, sizes));
}

std::string status_and_body(const net::Response& reply) {
  return reply.status_text() + ": " + excerpt(reply);
}

void RunReport::written(const std::string& locale, std::string what) {
  for (auto& [name, items] : written_) {
    if (name == locale) {
      items.push_back(std::move(what));
      return;
    }
  }
  written_.push_back({locale, {std::move(what)}});
}

void RunReport::not_written(const std::string& locale, std::string what) {
  missing_.push_back(locale + ": " + std::move(what));
}

std::string RunReport::missing() const {
  std::string out;
  for (const std::string& item : missing_) out += (out.empty() ? "" : "; ") + item;
  return out;
}

std::string RunReport::done() const {
  std::string out;
  for (const auto& [locale, items] : written_) {
    if (!out.empty()) out += "; ";
    out += locale + ": ";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + items[i];
  }
  return out.empty() ? "nothing" : out;
}

}  // namespace detail

std::expected<void, std::string> check_play_image(std::string_view bytes) {
  if (bytes.size() > kMaxPlayImageBytes)
    return std::unexpected(fmt::format("{} bytes, over Google Play's limit of {} bytes",
                                       bytes.size(), kMaxPlayImageBytes));
  const auto mime = image_mime_type(bytes);
  if (!mime) return std::unexpected(std::string("not a PNG or JPEG image"));
  if (*mime == "image/jpeg") {
    // A JPEG whose size can't be read here is left to the store to judge.
    const auto size = jpeg_size(bytes);
    return size ? check_play_dimensions(size->first, size->second)
                : std::expected<void, std::string>{};
  }
  // A PNG: the header must say 8-bit RGB, and no transparency chunk may come before the data.
  constexpr std::size_t kHeader = 8;
  if (bytes.size() < kHeader + 8 + 13 || bytes.substr(kHeader + 4, 4) != "IHDR")
    return std::unexpected(std::string("a PNG without a readable header"));
  const auto depth = static_cast<unsigned char>(bytes[kHeader + 8 + 8]);
  const auto color = static_cast<unsigned char>(bytes[kHeader + 8 + 9]);
  if (color == 4 || color == 6) return std::unexpected(std::string("a PNG with an alpha channel"));
  if (color != 2 || depth != 8) return std::unexpected(std::string("a PNG that is not 24-bit RGB"));
  if (auto fits =
          check_play_dimensions(big_endian(bytes, kHeader + 8), big_endian(bytes, kHeader + 12));
      !fits)
    return fits;
  for (std::size_t at = kHeader; at + 8 <= bytes.size();) {
    const std::uint32_t length = big_endian(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    if (type == "IDAT" || type == "IEND") break;
    if (type == "tRNS") return std::unexpected(std::string("a PNG with transparency"));
    if (length > bytes.size() - at - 8) break;
    at += 12 + static_cast<std::size_t>(length);
  }
  return {};
}

}  // namespace kavrel::store_publish
