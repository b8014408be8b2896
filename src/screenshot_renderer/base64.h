// Turning a rendered image's base64 text back into bytes. Lenient by design: the text comes
// from our own renderer page, so characters outside the alphabet (line breaks, spaces) are
// skipped rather than rejected, and the reader never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::screenshot_renderer {

namespace base64_reader {

// Reads the bytes that a borrowed base64 text stands for, a group of four symbols at a time.
// The text must outlive the reader.
class B64Reader {
 public:
  explicit B64Reader(std::string_view text) : text_(text) {}

  // Fills `out` from the front; returns how many bytes were written, 0 at the end.
  std::size_t read(std::span<std::uint8_t> out);

 private:
  // Decodes the next group into group_; false when no symbol is left.
  bool next_group();

  std::string_view text_;
  std::size_t position_ = 0;
  std::uint8_t group_[3] = {0, 0, 0};
  std::size_t group_size_ = 0;
  std::size_t group_index_ = 0;
};

}  // namespace base64_reader

// Decodes base64 (standard alphabet, "=" padding). The caller removes a data URL header
// first ("data:image/png;base64,"). A last group of fewer than four symbols is decoded as
// unpadded base64. Fails only when the output cannot be allocated.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// The payload of a data URL: what follows its first comma; the whole text when it has none.
std::string_view data_url_payload(std::string_view text);

}  // namespace kavrel::screenshot_renderer
