/*
 * Checks the crypto helpers by their visible results: HMAC-SHA-1 against known values, random
 * bytes by comparing two draws, and comparison and wiping on short strings. The two small
 * converters serve the HMAC table, turning its texts into bytes and the computed code into hex.
 * The helpers that can fail return a result that has to be tested before its value or error is
 * read.
 */
#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kavrel::crypto {
namespace {

// The high half of each byte comes first: 0xb6 gives the digits 11 and 6, so "b6".
std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 2202's HMAC-SHA-1 cases, and the empty key that TOTP secrets never have but HMAC allows.
TEST(Crypto, HmacSha1MatchesTheStandardVectors) {
  struct Case {
    std::vector<unsigned char> key;
    std::string message;
    const char* mac;
  };
  // The 80-byte key is longer than SHA-1's block of 64 bytes, so HMAC hashes it first; the other
  // keys are shorter and take the padded path.
  const Case cases[] = {
      {std::vector<unsigned char>(20, 0x0b), "Hi There",
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {bytes_of("Jefe"), "what do ya want for nothing?",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<unsigned char>(80, 0xaa),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {{}, "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (const Case& c : cases) {
    const auto message = bytes_of(c.message);
    auto mac = hmac_sha1(c.key, message);
    ASSERT_TRUE(mac.has_value()) << mac.error();
    EXPECT_EQ(hex(*mac), c.mac) << c.message;
  }
}

TEST(Crypto, RandomBytesFillTheBuffer) {
  std::vector<unsigned char> first(32, 0), second(32, 0);
  ASSERT_TRUE(random_bytes(first).has_value());
  ASSERT_TRUE(random_bytes(second).has_value());
  // Two draws of 32 random bytes are practically never equal, while two untouched buffers would
  // be.
  EXPECT_NE(first, second);
  std::vector<unsigned char> none;
  EXPECT_TRUE(random_bytes(none).has_value());
}

TEST(Crypto, ConstantTimeEqualityAndCleansing) {
  EXPECT_TRUE(equal_constant_time("123456", "123456"));
  EXPECT_FALSE(equal_constant_time("123456", "123457"));
  // A different length means unequal, even when one text starts with the other.
  EXPECT_FALSE(equal_constant_time("123456", "12345"));
  EXPECT_TRUE(equal_constant_time("", ""));

  std::string secret = "JBFHX9CSUMMI2IFV";
  cleanse(secret.data(), secret.size());
  // The bytes are overwritten in place and the string keeps its length, so there are still 16
  // characters to look at.
  EXPECT_TRUE(std::all_of(secret.begin(), secret.end(), [](char c) { return c == '\0'; }));
  cleanse(nullptr, 0);
}

}  // namespace
}  // namespace kavrel::crypto
