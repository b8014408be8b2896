#include "screenshot_renderer/base64.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace kavrel::screenshot_renderer {

namespace {

// The value of each base64 symbol; -1 for characters that are skipped. "=" counts as 0.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 26; ++i) {
    v['A' + i] = static_cast<std::int8_t>(i);
    v['a' + i] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<std::int8_t>(52 + i);
  v['+'] = 62;
  v['/'] = 63;
  v['='] = 0;
  return v;
}();

}  // namespace

namespace base64_reader {

bool B64Reader::next_group() {
  std::uint32_t bits = 0;
  int symbols = 0;
  int padding = 0;  // "=" symbols at the end of the group
  while (symbols < 4 && position_ < text_.size()) {
    auto ch = static_cast<unsigned char>(text_[position_++]);
    std::int8_t value = kValues[ch];
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    padding = ch == '=' ? padding + 1 : 0;
    ++symbols;
  }
  if (symbols == 0) return false;
  // Trailing "=" symbols shorten a group of four to two bytes (one "=") or one (more).
  // A short last group (unpadded base64) gives the bytes its other symbols fully cover:
  // two symbols one byte, three two.
  std::size_t size = 3;
  if (symbols < 4) {
    int data = symbols - padding;
    size = data >= 2 ? static_cast<std::size_t>(data - 1) : 0;
  } else if (padding == 1) {
    size = 2;
  } else if (padding >= 2) {
    size = 1;
  }
  for (int i = symbols; i < 4; ++i) bits <<= 6;
  group_[0] = static_cast<std::uint8_t>(bits >> 16);
  group_[1] = static_cast<std::uint8_t>(bits >> 8);
  group_[2] = static_cast<std::uint8_t>(bits);
  group_size_ = size;
  group_index_ = 0;
  return true;
}

std::size_t B64Reader::read(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    if (group_index_ == group_size_ && !next_group()) break;
    // A lone last symbol carries no whole byte: the group is empty, try the next.
    while (group_index_ < group_size_ && filled < out.size())
      out[filled++] = group_[group_index_++];
  }
  return filled;
}

}  // namespace base64_reader

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes.reserve(text.size() / 4 * 3 + 3);
    base64_reader::B64Reader reader(text);
    std::uint8_t buffer[16384];
    for (;;) {
      std::size_t n = reader.read(buffer);
      if (n == 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(std::strerror(ENOMEM)));
  }
  return bytes;
}

std::string_view data_url_payload(std::string_view text) {
  auto comma = text.find(',');
  return comma == std::string_view::npos ? text : text.substr(comma + 1);
}

}  // namespace kavrel::screenshot_renderer
