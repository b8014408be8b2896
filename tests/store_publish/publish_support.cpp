#include "publish_support.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kavrel::store_publish::testing {

TestKey::TestKey(Type type) {
  EVP_PKEY* key = nullptr;
  switch (type) {
    case Type::P256:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
      break;
    case Type::P384:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
      break;
    case Type::Rsa:
      key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
      break;
  }
  if (key == nullptr) throw std::runtime_error("key generation failed");
  pkey = key;
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  pem.assign(data, static_cast<std::size_t>(size));
  BIO_free(bio);
}

TestKey::~TestKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey)); }

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
    else if (c == '=' || c == '+' || c == '/')
      return std::nullopt;
  }
  while (standard.size() % 4 != 0) standard += '=';
  std::string out(standard.size() / 4 * 3 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(standard.data()),
                                static_cast<int>(standard.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (auto it = standard.rbegin(); it != standard.rend() && *it == '='; ++it) --size;
  out.resize(size);
  return out;
}

std::optional<DecodedJwt> decode_jwt(std::string_view token, const TestKey& key, bool es256) {
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      token.find('.', second + 1) != std::string_view::npos)
    return std::nullopt;
  auto header = base64url_decode(token.substr(0, first));
  auto claims = base64url_decode(token.substr(first + 1, second - first - 1));
  auto signature = base64url_decode(token.substr(second + 1));
  if (!header || !claims || !signature) return std::nullopt;
  auto header_json = json::parse(*header);
  auto claims_json = json::parse(*claims);
  if (!header_json || !claims_json) return std::nullopt;

  DecodedJwt out{*header_json, *claims_json, false, signature->size()};
  std::string der = *signature;
  if (es256) {
    if (signature->size() != 64) return out;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    const auto* raw = reinterpret_cast<const unsigned char*>(signature->data());
    ECDSA_SIG_set0(sig, BN_bin2bn(raw, 32, nullptr), BN_bin2bn(raw + 32, 32, nullptr));
    unsigned char* buffer = nullptr;
    const int size = i2d_ECDSA_SIG(sig, &buffer);
    der.assign(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(size));
    OPENSSL_free(buffer);
    ECDSA_SIG_free(sig);
  }
  const std::string_view input = token.substr(0, second);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  out.signature_valid =
      EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key.pkey)) ==
          1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return out;
}

std::string png_bytes(std::size_t size, char fill) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  if (size > out.size()) out.append(size - out.size(), fill);
  out.resize(size);
  return out;
}

namespace {
std::string big_endian(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
}  // namespace

std::string jpeg_bytes(std::size_t size, char fill, std::uint32_t width, std::uint32_t height) {
  // Start of image, then a baseline frame header: length 17, 8 bits, height, width, three
  // components.
  std::string out("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
  out += big_endian(height, 2) + big_endian(width, 2);
  out += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  if (size > out.size()) out.append(size - out.size(), fill);
  out.resize(size);
  return out;
}

std::string header_png(std::size_t size, unsigned char color, char fill, std::uint32_t width,
                       std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out += std::string("\0\0\0\x0dIHDR", 8);
  out += big_endian(width, 4) + big_endian(height, 4);
  out += static_cast<char>(8);
  out += static_cast<char>(color);
  out += std::string(3, '\0');
  out += std::string("\x12\x34\x56\x78", 4);  // CRC (not checked)
  if (size > out.size()) out.append(size - out.size(), fill);
  out.resize(size);
  return out;
}

std::string iphone67_png(std::size_t size, char fill) {
  return header_png(size, 2, fill, 1320, 2868);
}

std::string iphone67_jpeg(std::size_t size, char fill) {
  return jpeg_bytes(size, fill, 1320, 2868);
}

std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string data_url(std::string_view bytes, std::string_view mime) {
  return "data:" + std::string(mime) + ";base64," + base64(bytes);
}

PublishListingData play_listing(std::string language, std::string package) {
  PublishListingData l;
  l.store = "play";
  l.language = std::move(language);
  l.app_id = std::move(package);
  l.app_name = "Title " + l.language;
  l.description = "Full " + l.language;
  l.short_description = "Short " + l.language;
  return l;
}

PublishListingData apple_listing(std::string language, std::string app_id) {
  PublishListingData l;
  l.store = "apple";
  l.language = std::move(language);
  l.app_id = std::move(app_id);
  l.app_name = "Name " + l.language;
  l.subtitle = "Subtitle " + l.language;
  l.description = "Description " + l.language;
  l.keywords = "kw," + l.language;
  l.promotional_text = "Promo " + l.language;
  l.whats_new = "New " + l.language;
  return l;
}

}  // namespace kavrel::store_publish::testing
