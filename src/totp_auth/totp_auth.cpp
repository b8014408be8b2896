// Client secrets in the keychain and the check of one code against them.
#include "totp_auth/totp_auth.h"

#include <array>

#include "crypto/crypto.h"
#include "logging/log.h"
#include "platform/keychain.h"

namespace kavrel::totp_auth {

namespace {

constexpr std::string_view kLogTarget = "kavrel::totp_auth";

// Wipes a copy of secret material when it goes out of scope.
template <class Bytes>
struct Wipe {
  // Holds a reference, so declare the Wipe after the object it clears: locals are destroyed in
  // reverse order, and the bytes must still exist when the destructor runs.
  Bytes& bytes;
  ~Wipe() {
    if (!bytes.empty()) crypto::cleanse(bytes.data(), bytes.size());
  }
};

platform::KeychainResult<platform::KeychainEntry> open_entry(std::string_view keychain_ref) {
  return platform::KeychainEntry::open(std::string(kKeychainService), std::string(keychain_ref));
}

}  // namespace

std::expected<std::string, std::string> create_client_secret(std::string_view keychain_ref) {
  std::array<unsigned char, kSecretBytes> bytes{};
  Wipe<decltype(bytes)> wipe_bytes{bytes};
  if (auto filled = crypto::random_bytes(bytes); !filled) {
    return std::unexpected("Failed to generate a random secret: " + filled.error());
  }
  // On success the secret goes to the caller, so it has no Wipe; the failure paths below clear it
  // by hand.
  std::string secret = base32_encode(bytes);

  auto entry = open_entry(keychain_ref);
  if (!entry) {
    crypto::cleanse(secret.data(), secret.size());
    return std::unexpected("Keychain init error: " + entry.error().message);
  }
  if (auto stored = entry->set_password(secret); !stored) {
    crypto::cleanse(secret.data(), secret.size());
    return std::unexpected("Failed to store secret in keychain: " + stored.error().message);
  }
  LOG_INFO(kLogTarget, "Stored TOTP secret", logging::debug_field("keychain_ref", keychain_ref));
  return secret;
}

namespace {

// An absent item and an unusable entry name both mean that this client has no secret. Other kinds
// say nothing about the secret itself, so a locked keychain isn't reported as a missing one.
OtpCheckFailure failure_of(const platform::KeychainError& error) {
  switch (error.kind) {
    case platform::KeychainErrorKind::NotFound:
    case platform::KeychainErrorKind::InvalidEntry:
      return OtpCheckFailure::SecretMissing;
    case platform::KeychainErrorKind::Unavailable:
    case platform::KeychainErrorKind::Locked:
    case platform::KeychainErrorKind::Failure:
      break;
  }
  return OtpCheckFailure::KeychainUnreadable;
}

std::unexpected<OtpCheckError> check_error(OtpCheckFailure kind, std::string_view prefix,
                                           std::string reason) {
  // Braced initializers are evaluated left to right, so message copies reason before the last
  // field moves it away. Reordering the fields of OtpCheckError could break this.
  return std::unexpected(OtpCheckError{kind, std::string(prefix) + reason, std::move(reason)});
}

}  // namespace

// Reads and decodes the stored secret, then computes the code of each step in the window and
// compares. A wrong code is a normal result, nullopt; an error means that no comparison could take
// place.
std::expected<std::optional<std::uint64_t>, OtpCheckError> check_otp(std::string_view keychain_ref,
                                                                     std::string_view code) {
  auto entry = open_entry(keychain_ref);
  if (!entry) {
    return check_error(failure_of(entry.error()), "Keychain init error: ", entry.error().message);
  }
  auto secret = entry->get_password();
  if (!secret) {
    return check_error(failure_of(secret.error()),
                       "Failed to read secret from keychain: ", secret.error().message);
  }
  Wipe<std::string> wipe_secret{*secret};

  auto key = base32_decode(*secret);
  if (!key)
    return check_error(OtpCheckFailure::SecretInvalid, "Invalid TOTP secret: ", key.error());
  Wipe<std::vector<unsigned char>> wipe_key{*key};
  // Measured after decoding, because the limit counts key bytes: 26 characters decode to 16 bytes
  // and pass, 24 decode to 15 and are refused as 120 bits.
  if (key->size() < kMinSecretBytes) {
    return check_error(
        OtpCheckFailure::SecretInvalid, "Failed to create TOTP: ",
        "the secret must be at least 128 bits, got " + std::to_string(key->size() * 8) + " bits");
  }

  const std::optional<std::uint64_t> now = time_step(runtime::default_clock().now());
  // A clock before the epoch has no step, so no code can match; callers see a wrong code, not an
  // error.
  if (!now) return std::nullopt;

  // The steps are unsigned, so near the epoch the start is held at 0 instead of wrapping: step 1
  // checks 0 to 3.
  const std::uint64_t first = *now >= kWindowSteps ? *now - kWindowSteps : 0;
  const std::uint64_t last = *now + kWindowSteps;
  // Goes from oldest to newest, so if two steps shared a code, the earlier one would be returned.
  for (std::uint64_t step = first; step <= last; ++step) {
    std::string expected = totp_code(*key, step);
    Wipe<std::string> wipe_expected{expected};
    // totp_code returns an empty string on failure; without the first test an empty code would
    // match it. Sizes are compared before the contents, and the length of a code is no secret.
    if (!expected.empty() && expected.size() == code.size() &&
        crypto::equal_constant_time(expected, code)) {
      return step;
    }
  }
  return std::nullopt;
}

std::expected<std::optional<std::uint64_t>, std::string> verify_otp(std::string_view keychain_ref,
                                                                    std::string_view code) {
  auto checked = check_otp(keychain_ref, code);
  if (!checked) return std::unexpected(std::move(checked.error().message));
  // Passes the optional on as the value, so nullopt still means "no match" and doesn't turn into
  // an error.
  return *checked;
}

std::expected<void, std::string> delete_client_secret(std::string_view keychain_ref) {
  auto entry = open_entry(keychain_ref);
  if (!entry) return std::unexpected("Keychain init error: " + entry.error().message);
  // An item that is already gone counts as success, so deleting twice is harmless and logs the
  // same line again.
  if (auto deleted = entry->delete_password(); !deleted && !deleted.error().not_found()) {
    return std::unexpected("Failed to delete keychain entry: " + deleted.error().message);
  }
  LOG_INFO(kLogTarget, "Deleted TOTP secret", logging::debug_field("keychain_ref", keychain_ref));
  return {};
}

}  // namespace kavrel::totp_auth
