/*
 * Strict base64 decoding: padding is split off, each remaining symbol is checked, and only then
 * are bytes built from 6-bit groups. Symbols are checked before the length, so a text with both
 * faults reports the bad symbol.
 */
#include <fmt/format.h>

#include <cstdint>

#include "text/text.h"

namespace kavrel::text {

namespace {

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::expected<std::string, std::string> base64_decode_strict(std::string_view text) {
  // At most two are taken as padding; a third "=" stays in the data and is refused as a symbol.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view data = text.substr(0, text.size() - padding);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (sextet(static_cast<unsigned char>(data[i])) < 0)
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.",
                                         static_cast<unsigned>(static_cast<unsigned char>(data[i])),
                                         i));
  }
  if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid input length."));

  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  // "QQ==" gives 16 and 16: the top 8 of 12 bits are 65, "A", and four zero bits remain. "QR=="
  // leaves 0001 and is refused at offset 1.
  for (unsigned char c : data) {
    buffer = (buffer << 6) | static_cast<std::uint32_t>(sextet(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // What is left over must be zero bits that only fill the last symbol.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
    return std::unexpected(fmt::format("Invalid last symbol, offset {}.", data.size() - 1));
  return out;
}

}  // namespace kavrel::text
