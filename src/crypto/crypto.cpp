/*
 * Forwards hashing, random bytes and signing to a function table that a separately loaded module
 * hands out. Each forwarder gets the table from functions(), which opens the module on the first
 * call and keeps the outcome, then passes its arguments on unchanged. A failed load comes back as
 * the forwarder's own error. The constant-time comparison and the wiping of memory run here
 * without the module.
 */
#include "crypto/crypto.h"

#include <string.h>

#include "runtime/modules.h"

namespace kavrel::crypto {

namespace {

// Opened once per process; when that failed, the reason stays the answer.
std::expected<const Functions*, std::string> functions() {
  static const auto table = []() -> std::expected<const Functions*, std::string> {
    auto entry =
        runtime::open_module_entry<decltype(kavrel_crypto_functions)>(kCryptoModule, kCryptoEntry);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return (*entry)();
  }();
  return table;
}

}  // namespace

std::expected<Sha1Mac, std::string> hmac_sha1(std::span<const unsigned char> key,
                                              std::span<const unsigned char> message) {
  auto table = functions();
  if (!table) return std::unexpected(table.error());
  return (*table)->hmac_sha1(key, message);
}

std::expected<void, std::string> random_bytes(std::span<unsigned char> out) {
  auto table = functions();
  if (!table) return std::unexpected(table.error());
  return (*table)->random_bytes(out);
}

std::expected<std::string, SignError> sign_sha256(SignatureKind kind, std::string_view pem,
                                                  std::string_view message) {
  auto table = functions();
  // bad_key stays false: without the module the key was never read, so the failure says nothing
  // about it.
  if (!table) return std::unexpected(SignError{false, table.error()});
  return (*table)->sign_sha256(kind, pem, message);
}

std::expected<std::string, std::string> md5_hex(std::string_view data) {
  auto table = functions();
  if (!table) return std::unexpected(table.error());
  return (*table)->md5_hex(data);
}

bool equal_constant_time(std::string_view a, std::string_view b) noexcept {
  // The loop indexes b by the length of a, so unequal sizes must end here.
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from stopping at the first difference.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differences only accumulate: 'a' ^ 'c' is 0x61 ^ 0x63 = 2, and no later byte can clear that
    // bit.
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

void cleanse(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

}  // namespace kavrel::crypto
