// The crypto module: the only code of the program that calls OpenSSL.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "crypto/crypto.h"
#include "runtime/modules.h"

KAVREL_DEFINE_MODULE();

namespace kavrel::crypto {
namespace {

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "no error detail";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

std::expected<Sha1Mac, std::string> openssl_hmac_sha1(std::span<const unsigned char> key,
                                                      std::span<const unsigned char> message) {
  if (key.size() > INT_MAX) return std::unexpected("HMAC key too long");
  // A zero-length key is valid HMAC input, but OpenSSL wants a non-null pointer for it.
  static const unsigned char kNoKey = 0;
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
           message.data(), message.size(), mac.data(), &length) == nullptr ||
      length != Sha1Mac{}.size()) {
    OPENSSL_cleanse(mac.data(), mac.size());
    return std::unexpected("HMAC-SHA-1 failed: " + openssl_error());
  }
  Sha1Mac out{};
  std::copy_n(mac.begin(), out.size(), out.begin());
  OPENSSL_cleanse(mac.data(), mac.size());
  return out;
}

std::expected<void, std::string> openssl_random_bytes(std::span<unsigned char> out) {
  if (out.size() > INT_MAX) return std::unexpected("too many random bytes asked for");
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return std::unexpected(openssl_error());
  }
  return {};
}

const Functions kFunctions{openssl_hmac_sha1, openssl_random_bytes};

}  // namespace
}  // namespace kavrel::crypto

extern "C" const kavrel::crypto::Functions* kavrel_crypto_functions() {
  return &kavrel::crypto::kFunctions;
}
