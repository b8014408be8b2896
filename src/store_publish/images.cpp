/*
 * Turns screenshot text into image bytes and tells PNG from JPEG by the leading signature.
 */
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "store_publish/store_publish.h"
#include "text/text.h"

namespace kavrel::store_publish {
namespace {

}  // namespace

std::expected<std::string, std::string> decode_image(std::string_view text) {
  // A data URL such as "data:image/png;base64,AAAA" is cut after its first comma; text without a
  // comma is decoded whole.
  const std::size_t comma = text.find(',');
  return text::base64_decode_strict(comma == std::string_view::npos ? text : text.substr(comma + 1));
}

std::optional<std::string_view> image_mime_type(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  return std::nullopt;
}

}  // namespace kavrel::store_publish
