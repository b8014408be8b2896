// The user's secrets for the AI provider and the two stores, kept in the keychain (never in
// the database or the settings file): five generic passwords under one service.
//
//   account               holds
//   ai-api-key            the AI provider's key, exactly as typed
//   play-store-json-key   the Google service-account key file (JSON text, byte for byte)
//   apple-issuer-id       App Store Connect issuer id
//   apple-key-id          App Store Connect key id
//   apple-p8-key          App Store Connect private key (PEM text)
//
// Every call goes to platform::default_keychain() afresh and keeps no state. A keychain that
// can't be reached or is locked reads as an empty one; writes and deletes report why they
// failed. No value ever reaches a log line or an error text: logs carry fixed texts only.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::store_credentials {

inline constexpr std::string_view kKeychainService = "com.kavrel.store-credentials";

inline constexpr std::string_view kAiApiKeyAccount = "ai-api-key";
inline constexpr std::string_view kPlayStoreAccount = "play-store-json-key";
inline constexpr std::string_view kAppleIssuerIdAccount = "apple-issuer-id";
inline constexpr std::string_view kAppleKeyIdAccount = "apple-key-id";
inline constexpr std::string_view kAppleP8KeyAccount = "apple-p8-key";

using Status = std::expected<void, std::string>;

struct AppleStoreCredentials {
  std::string issuer_id;
  std::string key_id;
  std::string p8_key;

  bool operator==(const AppleStoreCredentials&) const = default;
};

// Which credentials are stored, with masked hints the settings page may show. A hint that
// can't be formed is the empty text; the private key is never hinted.
struct CredentialStatus {
  bool play_store_configured = false;
  bool apple_store_configured = false;
  std::string play_store_hint;
  std::string apple_key_id_hint;
  std::string apple_issuer_id_hint;

  bool operator==(const CredentialStatus&) const = default;
};

// ---- One account of the service ---------------------------------------------------------

// The item's text; nullopt when it is missing, the keychain can't be reached or read, or
// the data is not UTF-8. Logs nothing.
std::optional<std::string> read_credential(std::string_view account);

// Creates the item or replaces its data. Errors: "Keychain init error: {}",
// "Failed to store in keychain: {}" (the keychain's own description).
Status write_credential(std::string_view account, std::string_view value);

// Removes the item; a missing one is success (logged as a warning). Errors:
// "Keychain init error: {}", "Failed to delete keychain entry: {}".
Status delete_credential(std::string_view account);

// ---- Credentials --------------------------------------------------------------------------

// The AI key, or "" when none can be read.
std::string read_api_key();
// Stores the key unchanged; the empty text removes the stored key instead.
Status save_api_key(std::string_view key);

// The service-account JSON. Error: "Play Store credentials not configured. Add them in
// Settings." (also when the keychain fails).
std::expected<std::string, std::string> read_play_store_key();
// Checks that the text is a JSON object with the members client_email and private_key, then
// stores it byte for byte. Errors: "Invalid JSON: {}", "JSON key must contain
// 'client_email' and 'private_key' fields", or the write's.
Status save_play_store_credential(std::string_view json_key);
Status delete_play_store_credential();

// Reads issuer id, key id and private key in that order; the first missing one ends the
// read with its "... not configured. Add it in Settings." message.
std::expected<AppleStoreCredentials, std::string> read_apple_store_credentials();
// Checks, in order: an issuer id that isn't blank ("Issuer ID is required"), a key id that
// isn't blank ("Key ID is required"), an unencrypted PKCS #8 PEM header in the private key
// ("P8 key must be a valid Apple private key (PEM format)"); then writes the three items,
// unchanged, in that order. A failed write ends the save; the items written before it stay.
Status save_apple_store_credential(std::string_view issuer_id, std::string_view key_id,
                                   std::string_view p8_key);
// Deletes the three items in order; the first failure ends it (earlier deletes stay).
Status delete_apple_store_credential();

// Reads the four store items afresh. Never fails.
CredentialStatus get_credential_status();

// ---- Hints (counted in characters, never cutting one apart) ------------------------------

// "j***@e***.com" for "jane@example.com"; "***" parts where a piece is too short to show.
std::string mask_email(std::string_view email);
// The first three characters and "***"; "***" below four characters.
std::string mask_key_id(std::string_view key_id);
// The first four, "***..." and the last four characters; "***" below nine characters.
std::string mask_issuer_id(std::string_view issuer_id);

}  // namespace kavrel::store_credentials
