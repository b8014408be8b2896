// One-time passwords of the registered command-line clients: each client has a random
// secret kept only in the keychain (service "com.kavrel.cli-totp", account = the client's
// keychain_ref), and proves itself with RFC 6238 codes computed from it (HMAC-SHA-1,
// 6 digits, 30-second steps from the Unix epoch).
//
// Only the keychain_ref is ever logged; secrets never reach a log line, an error text or
// the database. The clock is runtime::default_clock(), the keychain
// platform::default_keychain(), so tests can replace both.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/seams.h"

namespace kavrel::totp_auth {

inline constexpr std::string_view kKeychainService = "com.kavrel.cli-totp";
inline constexpr std::size_t kSecretBytes = 20;     // 32 Base32 characters
inline constexpr std::size_t kMinSecretBytes = 16;  // 128 bits
inline constexpr std::uint64_t kStepSeconds = 30;
inline constexpr std::size_t kDigits = 6;
// Codes of the steps t-2 .. t+2 are accepted (clock drift between client and machine).
inline constexpr std::uint64_t kWindowSteps = 2;

// Makes a new secret of 20 random bytes, stores its Base32 form in the keychain under
// `keychain_ref` and returns it (32 characters of A-Z and 2-7). Errors:
// "Keychain init error: {}", "Failed to store secret in keychain: {}".
std::expected<std::string, std::string> create_client_secret(std::string_view keychain_ref);

// Checks `code` against the client's stored secret: the matched step, nullopt when no step
// of the window matches, or an error ("Keychain init error: {}", "Failed to read secret
// from keychain: {}", "Invalid TOTP secret: {}", "Failed to create TOTP: {}"). The code must
// be exactly the six digits: no trimming, no spaces removed.
std::expected<std::optional<std::uint64_t>, std::string> verify_otp(std::string_view keychain_ref,
                                                                    std::string_view code);

// Why a code could not be checked against a client's secret.
enum class OtpCheckFailure {
  KeychainUnreadable,  // the secret store can't be reached, is locked, or fails
  SecretMissing,       // no item for this client (or its name can't name one)
  SecretInvalid,       // the stored secret is not Base32 or is too short
};

struct OtpCheckError {
  OtpCheckFailure kind = OtpCheckFailure::KeychainUnreadable;
  std::string message;  // verify_otp's error text
  std::string reason;   // the keychain's or the decoder's own words, without our prefix
};

// verify_otp with the kind of failure, for callers that treat an unreadable keychain
// differently from a missing or damaged secret.
std::expected<std::optional<std::uint64_t>, OtpCheckError> check_otp(std::string_view keychain_ref,
                                                                     std::string_view code);

// Removes the client's secret; a missing item counts as removed. Errors:
// "Keychain init error: {}", "Failed to delete keychain entry: {}".
std::expected<void, std::string> delete_client_secret(std::string_view keychain_ref);

// ---- Building blocks -------------------------------------------------------------------------

// RFC 4648 Base32, upper case, no padding.
std::string base32_encode(std::span<const unsigned char> bytes);
// Accepts the alphabet in either case, without padding or separators; the text's length
// must be one a whole number of bytes encodes to (e.g. not 1, 3 or 6 characters past a
// multiple of 8). The error describes the first fault.
std::expected<std::vector<unsigned char>, std::string> base32_decode(std::string_view text);

// The 6-digit code (zero-padded) of `step` under `key` (RFC 4226 truncation of
// HMAC-SHA-1 over the step as an 8-byte big-endian counter). Empty, matching no code, in
// the unlikely case that the crypto library fails.
std::string totp_code(std::span<const unsigned char> key, std::uint64_t step);

// Whole 30-second steps since the Unix epoch; nullopt for a time before the epoch.
std::optional<std::uint64_t> time_step(runtime::SystemTime now);

}  // namespace kavrel::totp_auth
