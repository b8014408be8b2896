// Base32 and the RFC 6238 code of one time step.
#include <array>

#include "crypto/crypto.h"
#include "totp_auth/totp_auth.h"

namespace kavrel::totp_auth {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int base32_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

std::string base32_encode(std::span<const unsigned char> bytes) {
  std::string out;
  // Rounds up to whole characters: 20 bytes give (160 + 4) / 5 = 32.
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    // At most 4 unwritten bits remain from the previous byte. Older bits stay above them until
    // shifted out, and the 0x1F mask keeps them from the output.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 0x1F]);
    }
  }
  // Fills the last character with zero bits on the right: the single byte FF gives 11111 and 111,
  // padded to 11100, so "74".
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1F]);
  return out;
}

std::expected<std::vector<unsigned char>, std::string> base32_decode(std::string_view text) {
  // Lengths past a multiple of 8 that some whole number of bytes encodes to.
  switch (text.size() % 8) {
    case 1:
    case 3:
    case 6:
      return std::unexpected("invalid Base32 length " + std::to_string(text.size()));
    default:
      break;
  }
  std::vector<unsigned char> out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int value = base32_value(text[i]);
    if (value < 0) {
      return std::unexpected("invalid Base32 character at position " + std::to_string(i));
    }
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
    }
  }
  crypto::cleanse(&buffer, sizeof buffer);
  return out;
}

std::string totp_code(std::span<const unsigned char> key, std::uint64_t step) {
  std::array<unsigned char, 8> counter{};
  // Fills from the last byte backwards, which makes the counter big-endian: step 1 becomes seven
  // zero bytes and 01.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<unsigned char>(step & 0xFF);
    step >>= 8;
  }
  auto computed = crypto::hmac_sha1(key, counter);
  if (!computed) return {};  // matches no code
  const crypto::Sha1Mac& mac = *computed;
  const std::size_t mac_len = mac.size();
  // The low four bits give 0 to 15, so the four bytes read from there end at index 18 at most,
  // inside the 20 bytes of a SHA-1 MAC.
  const std::size_t offset = mac[mac_len - 1] & 0x0F;
  // The 0x7F mask clears the top bit, so the number is the same whether read as signed or
  // unsigned.
  const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                               (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                               (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                               static_cast<std::uint32_t>(mac[offset + 3]);
  crypto::cleanse(computed->data(), computed->size());
  std::string code(kDigits, '0');
  // The modulus is tied to kDigits: 10 to the power 6. Change both together.
  std::uint32_t value = binary % 1'000'000;
  // Writes digits from the right, and leading zeros remain: 4207 becomes "004207".
  for (std::size_t i = kDigits; i-- > 0;) {
    code[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return code;
}

std::optional<std::uint64_t> time_step(runtime::SystemTime now) {
  // floor rounds down even below zero: half a second before the epoch becomes -1 and is refused,
  // where truncation would give step 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds) / kStepSeconds;
}

}  // namespace kavrel::totp_auth
