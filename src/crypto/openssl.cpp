// The crypto module: the only code of the program that calls OpenSSL.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "crypto/crypto.h"
#include "runtime/modules.h"

KAVREL_DEFINE_MODULE();

namespace kavrel::crypto {
namespace {

// Takes the oldest error queued on this thread and removes it; error_or below reports the newest
// one instead.
std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "no error detail";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

std::expected<Sha1Mac, std::string> openssl_hmac_sha1(std::span<const unsigned char> key,
                                                      std::span<const unsigned char> message) {
  // HMAC takes the key length as an int, so a larger size must be refused before the cast below
  // changes it.
  if (key.size() > INT_MAX) return std::unexpected("HMAC key too long");
  // A zero-length key is valid HMAC input, but OpenSSL wants a non-null pointer for it.
  static const unsigned char kNoKey = 0;
  // HMAC is not told the size of this buffer, so it has room for the longest digest OpenSSL knows;
  // SHA-1 fills 20 bytes of it.
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
           message.data(), message.size(), mac.data(), &length) == nullptr ||
      length != Sha1Mac{}.size()) {
    // The scratch copy of the MAC is wiped on failure as well as on success, so only the returned
    // array keeps it.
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
  // RAND_bytes reports failure as 0 or -1, so only an exact 1 counts as success.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return std::unexpected(openssl_error());
  }
  return {};
}

// These deleters let unique_ptr free the OpenSSL objects on every return path, early error returns
// included.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// An encrypted key is refused rather than answered with a passphrase prompt.
int no_passphrase(char*, int, int, void*) { return 0; }

// The last error OpenSSL queued on this thread (the most specific), or `fallback`.
std::string error_or(std::string_view fallback) {
  // Each read removes an entry, so the loop also leaves the queue empty for the next operation.
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return std::string(fallback);
  std::array<char, 256> text{};
  ERR_error_string_n(last, text.data(), text.size());
  return text.data();
}

std::expected<std::unique_ptr<EVP_PKEY, PkeyFree>, std::string> read_key(std::string_view pem,
                                                                         SignatureKind kind) {
  // BIO_new_mem_buf takes an int length and treats a negative one as "measure the C string", which
  // a string_view does not promise to be.
  if (pem.size() > INT_MAX) return std::unexpected(std::string("the key is too long"));
  // The BIO reads straight from the caller's bytes without copying them, so `pem` has to stay
  // alive until the key is parsed.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::unexpected(error_or("out of memory"));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, &no_passphrase, nullptr));
  if (!key) return std::unexpected(error_or("no PEM private key found"));
  if (kind == SignatureKind::Es256) {
    // The key type is checked first, because only an elliptic-curve key has a curve to compare.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
      return std::unexpected(std::string("the key is not an elliptic-curve key"));
    char group[64] = {};
    std::size_t length = 0;
    // OpenSSL calls P-256 "prime256v1". Another curve is refused here, since der_to_raw has room
    // for just 32 bytes per number.
    if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length) != 1 ||
        std::string_view(group, length) != "prime256v1")
      return std::unexpected(std::string("the key is not on the P-256 curve"));
  } else if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return std::unexpected(std::string("the key is not an RSA key"));
  }
  return key;
}

// JSON Web Tokens want ES256 signatures as the two 32-byte numbers r and s, not DER.
std::expected<std::string, std::string> der_to_raw(const std::string& der) {
  // d2i_ECDSA_SIG moves the pointer it is given past the parsed bytes, so it gets this local one.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, SigFree> sig(
      d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) return std::unexpected(error_or("malformed ECDSA signature"));
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // r and s still belong to `sig`: they must not be freed here and are valid only while it lives.
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string raw(64, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  // Padding goes on the left: an r of 31 significant bytes is written as one zero byte and then
  // those 31, so s starts at byte 32 whatever the values are. A number over 32 bytes makes the
  // call return -1.
  if (BN_bn2binpad(r, out, 32) != 32 || BN_bn2binpad(s, out + 32, 32) != 32)
    return std::unexpected(std::string("ECDSA signature too long"));
  return raw;
}

std::expected<std::string, SignError> openssl_sign_sha256(SignatureKind kind, std::string_view pem,
                                                          std::string_view message) {
  // error_or reports whatever is queued last, so leftovers of an earlier call on this thread would
  // otherwise pass for the reason of this failure.
  ERR_clear_error();
  auto key = read_key(pem, kind);
  // A refusal by read_key sets bad_key; the failures after this point leave it false, because the
  // key was accepted by then.
  if (!key) return std::unexpected(SignError{true, std::move(key.error())});
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t size = 0;
  // With a null output buffer EVP_DigestSign only stores the largest possible signature size in
  // `size`; the second call does the signing.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, data, message.size()) != 1)
    return std::unexpected(SignError{false, error_or("signing failed")});
  std::string signature(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, data,
                     message.size()) != 1)
    return std::unexpected(SignError{false, error_or("signing failed")});
  // `size` now holds the real length. A DER signature for P-256 takes at most 72 bytes and is
  // often a byte or two shorter, so the unused tail is cut off before der_to_raw or the caller
  // sees it.
  signature.resize(size);
  if (kind == SignatureKind::Es256) {
    auto raw = der_to_raw(signature);
    if (!raw) return std::unexpected(SignError{false, std::move(raw.error())});
    return std::move(*raw);
  }
  return signature;
}

std::expected<std::string, std::string> openssl_md5_hex(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr) != 1)
    return std::unexpected("MD5 failed: " + openssl_error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xa7 gives 10, then 7, so "a7". The 16 bytes of an MD5 digest
    // become 32 digits.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The entries follow the member order of Functions, because they are matched by position.
const Functions kFunctions{openssl_hmac_sha1, openssl_random_bytes, openssl_sign_sha256,
                           openssl_md5_hex};

}  // namespace
}  // namespace kavrel::crypto

// C linkage keeps the symbol name unmangled, so it can be looked up by the text in kCryptoEntry.
// The table has static storage, so callers get a pointer they must not free.
extern "C" const kavrel::crypto::Functions* kavrel_crypto_functions() {
  return &kavrel::crypto::kFunctions;
}
