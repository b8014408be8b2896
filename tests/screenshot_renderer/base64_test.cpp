// The lenient base64 decoder the command line turns rendered data URLs back into bytes with.
#include "screenshot_renderer/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kavrel::screenshot_renderer {
namespace {

// Checks decoding against a fixed table, against a small encoder written here, and through the
// streaming reader with buffers of different sizes. The table fixes how odd input is treated:
// foreign characters are skipped, padding ends only its own group, and missing padding is
// accepted. The encoder does not use the code under test, so a round trip cannot hide a shared
// error.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Packs three bytes into 24 bits and cuts them into four 6-bit symbols. Missing bytes count as
// zero and their symbols become '='. "AB" gives 0x414200, so 16, 20 and 8, written "QUI=".
std::string encode(const std::vector<std::uint8_t>& data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t n = data[i] << 16;
    if (i + 1 < data.size()) n |= data[i + 1] << 8;
    if (i + 2 < data.size()) n |= data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

TEST(Base64Decode, Table) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<std::uint8_t> expected;
  };
  // "Q===" still yields a byte because padding fills the second place: Q is 16, or 010000, and two
  // zero bits make it 0x40. A lone Q at the end of the text has only six bits and yields none.
  const Case cases[] = {
      {"three bytes", "QUJD", bytes("ABC")},
      {"one = gives two bytes", "QUI=", bytes("AB")},
      {"two = give one byte", "QQ==", bytes("A")},
      {"three = still one byte", "Q===", {0x40}},
      {"several groups", "QUJDRA==", bytes("ABCD")},
      {"empty text", "", {}},
      {"line break and spaces skipped", " QU\r\nJ D\n", bytes("ABC")},
      {"other characters skipped", "Q-U_J*D!", bytes("ABC")},
      {"only skipped characters", "!!\n\t", {}},
      {"high symbols", "/+/+", {0xFF, 0xEF, 0xFE}},
      {"padding in the middle ends its group", "QQ==QUJD", bytes("AABC")},
      {"unpadded last group of three", "QUJDQUI", bytes("ABCAB")},
      {"unpadded last group of two", "QUJDQQ", bytes("ABCA")},
      {"a lone last symbol carries no byte", "QUJDQ", bytes("ABC")},
      {"a short group ending in =", "QQ=", bytes("A")},
      {"bytes above 0x7f", "/w==", {0xFF}},
      {"non-ASCII text skipped", "QU\xC3\xA9JD", bytes("ABC")},
  };
  for (const Case& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(*decoded, c.expected) << c.name;
  }
}

// Lengths 0 to 69 cover the three possible remainders modulo 3 many times over. The fixed seed
// gives the same bytes on each run.
TEST(Base64Decode, RoundTripsEveryLength) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 70; ++n) {
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    auto decoded = base64_decode(encode(data));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, data) << n;
  }
  // Larger than the decoder's internal buffer.
  std::vector<std::uint8_t> big(100000);
  for (auto& b : big) b = static_cast<std::uint8_t>(rng());
  EXPECT_EQ(*base64_decode(encode(big)), big);
}

TEST(Base64Reader, HandsOutBytesAcrossSmallBuffersAndEndsWithZero) {
  base64_reader::B64Reader reader("QUJD\nRA==");
  std::vector<std::uint8_t> got;
  std::uint8_t one[1];
  // A one-byte buffer forces the reader to keep the rest of a decoded group between calls.
  for (std::size_t n; (n = reader.read(one)) != 0;) got.push_back(one[0]);
  EXPECT_EQ(got, bytes("ABCD"));
  // The end is lasting: further reads keep returning 0. An empty buffer also gives 0, so that
  // result alone does not prove the end.
  EXPECT_EQ(reader.read(one), 0u);
  EXPECT_EQ(reader.read(std::span<std::uint8_t>()), 0u);

  base64_reader::B64Reader big("QUJDREVG");
  std::uint8_t buffer[64];
  // Two of the first group's three bytes are taken; C must be kept and come first in the next
  // read.
  EXPECT_EQ(big.read(std::span(buffer, 2)), 2u);
  EXPECT_EQ(big.read(buffer), 4u);
  EXPECT_EQ(std::string(buffer, buffer + 4), "CDEF");
  EXPECT_EQ(big.read(buffer), 0u);
}

// Only the first comma separates header from payload, and text without a comma is returned whole.
TEST(Base64Decode, DataUrlPayloadFollowsTheFirstComma) {
  EXPECT_EQ(data_url_payload("data:image/png;base64,iVBO,xx"), "iVBO,xx");
  EXPECT_EQ(data_url_payload("QUJD"), "QUJD");
  EXPECT_EQ(*base64_decode(data_url_payload("data:image/jpeg;base64,QUJD")), bytes("ABC"));
}

}  // namespace
}  // namespace kavrel::screenshot_renderer
