// What the publishing tests share: keys made in the test (never stored anywhere), JWT checks
// against their public halves, small images, and base64 in both alphabets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish::testing {

// A key pair made now; `pem` is the private key (PKCS #8 PEM).
struct TestKey {
  enum class Type { P256, P384, Rsa };
  explicit TestKey(Type type);
  ~TestKey();
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  std::string pem;
  void* pkey = nullptr;  // EVP_PKEY*
};

struct DecodedJwt {
  json::Json header;
  json::Json claims;
  bool signature_valid = false;
  std::size_t signature_bytes = 0;
};

// Splits a compact token, decodes header and claims, and checks the signature with `key`'s
// public half (ES256 as raw r||s, RS256 as PKCS #1 v1.5). nullopt for a token that is not
// three base64url parts of JSON.
std::optional<DecodedJwt> decode_jwt(std::string_view token, const TestKey& key, bool es256);

std::string base64(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// A PNG of exactly `size` bytes: the format's signature, then `fill` bytes.
std::string png_bytes(std::size_t size, char fill = 'p');
// A JPEG of exactly `size` bytes (at least 21): its signature and a frame header that says
// `width` x `height`, then `fill` bytes.
std::string jpeg_bytes(std::size_t size, char fill = 'j', std::uint32_t width = 2160,
                       std::uint32_t height = 3840);
// A PNG of exactly `size` bytes (at least 33) whose header says `width` x `height`, 8 bits,
// colour type `color` (2 RGB, 6 RGBA), then `fill` bytes: what Google Play's type check reads.
std::string header_png(std::size_t size, unsigned char color = 2, char fill = 'p',
                       std::uint32_t width = 2160, std::uint32_t height = 3840);
// A PNG (as header_png, at least 33 bytes) and a JPEG (as jpeg_bytes) of 1320 x 2868 pixels:
// a size App Store Connect takes for APP_IPHONE_67.
std::string iphone67_png(std::size_t size, char fill = 'p');
std::string iphone67_jpeg(std::size_t size, char fill = 'j');
// MD5 of `bytes` as lower-case hex, by OpenSSL.
std::string md5_hex(std::string_view bytes);
// The same as a data URL a canvas writes.
std::string data_url(std::string_view bytes, std::string_view mime = "image/png");

// A listing for Google Play / App Store Connect whose every text names its language
// ("Title en", "Name de", ...).
PublishListingData play_listing(std::string language, std::string package = "com.example.app");
PublishListingData apple_listing(std::string language, std::string app_id = "123");

}  // namespace kavrel::store_publish::testing
