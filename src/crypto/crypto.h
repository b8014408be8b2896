// Cryptography for the rest of the program, with OpenSSL loaded only when a run first needs
// it: libcrypto is one of the costliest libraries to load, and most command-line runs (a
// listing, a history) never use it. The functions here forward to the module
// libkavrel_crypto_openssl.so (runtime/modules.h); an error says why it could not be opened.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::crypto {

using Sha1Mac = std::array<unsigned char, 20>;

// HMAC-SHA-1 of `message` under `key` (an empty key is valid).
std::expected<Sha1Mac, std::string> hmac_sha1(std::span<const unsigned char> key,
                                              std::span<const unsigned char> message);

// Fills `out` from the system's cryptographic random source.
std::expected<void, std::string> random_bytes(std::span<unsigned char> out);

// A signature over SHA-256 with a PEM private key (PKCS #8 or traditional, never encrypted):
// ES256 needs a P-256 key and gives the 64 bytes r‖s that JSON Web Tokens use (not DER);
// RS256 needs an RSA key and gives a PKCS #1 v1.5 signature.
enum class SignatureKind { Es256, Rs256 };
struct SignError {
  bool bad_key = false;  // the key could not be read or is of the wrong kind
  std::string message;
};
std::expected<std::string, SignError> sign_sha256(SignatureKind kind, std::string_view pem,
                                                  std::string_view message);

// The MD5 digest of `data` as 32 lower-case hex digits. Not for security: App Store Connect
// names uploaded files by it.
std::expected<std::string, std::string> md5_hex(std::string_view data);

// Whether two byte strings of one length are equal, in time that does not depend on where
// they differ. Needs no module.
bool equal_constant_time(std::string_view a, std::string_view b) noexcept;

// Overwrites memory holding a secret in a way the compiler may not drop. Needs no module.
void cleanse(void* data, std::size_t size) noexcept;

// What the module provides. Raise runtime::kModuleInterface when this changes.
struct Functions {
  std::expected<Sha1Mac, std::string> (*hmac_sha1)(std::span<const unsigned char> key,
                                                   std::span<const unsigned char> message);
  std::expected<void, std::string> (*random_bytes)(std::span<unsigned char> out);
  std::expected<std::string, SignError> (*sign_sha256)(SignatureKind kind, std::string_view pem,
                                                       std::string_view message);
  std::expected<std::string, std::string> (*md5_hex)(std::string_view data);
};

inline constexpr const char* kCryptoModule = "libkavrel_crypto_openssl.so";
inline constexpr const char* kCryptoEntry = "kavrel_crypto_functions";

}  // namespace kavrel::crypto

extern "C" const kavrel::crypto::Functions* kavrel_crypto_functions();
