// Reading, validating, saving and deleting the credentials in the keychain.
#include "store_credentials/store_credentials.h"

#include <array>

#include "json/json.h"
#include "logging/log.h"
#include "platform/keychain.h"
#include "text/text.h"

namespace kavrel::store_credentials {

namespace {

constexpr std::string_view kLogTarget = "kavrel::store_credentials";

// The opening boundary of an unencrypted PKCS #8 key (RFC 7468) without its dashes. The
// encrypted, EC and RSA labels ("BEGIN ENCRYPTED PRIVATE KEY", "BEGIN EC PRIVATE KEY"...)
// don't contain it.
constexpr std::string_view kPkcs8Header = "BEGIN PRIVATE KEY";

// Opening an entry can fail on its own, before any item is touched. Callers therefore test this
// result first and keep its error apart from that of the operation that follows.
platform::KeychainResult<platform::KeychainEntry> open_entry(std::string_view account) {
  return platform::KeychainEntry::open(std::string(kKeychainService), std::string(account));
}

}  // namespace

// ---- One account -----------------------------------------------------------------------------

std::optional<std::string> read_credential(std::string_view account) {
  auto entry = open_entry(account);
  if (!entry) return std::nullopt;
  auto value = entry->get_password();
  // The order matters: the value may be dereferenced for the UTF-8 test only once it is known to
  // be present.
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return std::move(*value);
}

Status write_credential(std::string_view account, std::string_view value) {
  auto entry = open_entry(account);
  if (!entry) return std::unexpected("Keychain init error: " + entry.error().message);
  if (auto stored = entry->set_password(value); !stored) {
    return std::unexpected("Failed to store in keychain: " + stored.error().message);
  }
  return {};
}

Status delete_credential(std::string_view account) {
  auto entry = open_entry(account);
  if (!entry) return std::unexpected("Keychain init error: " + entry.error().message);
  if (auto deleted = entry->delete_password(); !deleted) {
    // Counting an absent item as deleted makes the call repeatable, which
    // delete_apple_store_credential relies on when it is run again after stopping halfway.
    if (!deleted.error().not_found()) {
      return std::unexpected("Failed to delete keychain entry: " + deleted.error().message);
    }
    LOG_WARN(kLogTarget, "Keychain entry not found, skipping delete",
             logging::debug_field("account", account));
  }
  return {};
}

// ---- AI key ------------------------------------------------------------------------------

std::string read_api_key() { return read_credential(kAiApiKeyAccount).value_or(std::string()); }

Status save_api_key(std::string_view key) {
  // Returns before the write, so clearing the key logs no "Saved" line, and clearing a key that
  // was never stored still succeeds.
  if (key.empty()) return delete_credential(kAiApiKeyAccount);
  if (auto written = write_credential(kAiApiKeyAccount, key); !written) return written;
  LOG_INFO(kLogTarget, "Saved AI API key to keychain");
  return {};
}

// ---- Google Play -------------------------------------------------------------------------------

std::expected<std::string, std::string> read_play_store_key() {
  auto value = read_credential(kPlayStoreAccount);
  if (!value) {
    return std::unexpected(
        std::string("Play Store credentials not configured. Add them in Settings."));
  }
  return std::move(*value);
}

Status save_play_store_credential(std::string_view json_key) {
  // The parsed document is used for the checks alone. What gets stored further down is json_key
  // itself, so member order and whitespace survive.
  auto parsed = json::parse(json_key);
  if (!parsed) return std::unexpected("Invalid JSON: " + parsed.error());
  // Only the presence of the two members matters: their values are the store's business.
  if (!parsed->is_object() || !parsed->contains("client_email") ||
      !parsed->contains("private_key")) {
    return std::unexpected(
        std::string("JSON key must contain 'client_email' and 'private_key' fields"));
  }
  if (auto written = write_credential(kPlayStoreAccount, json_key); !written) return written;
  LOG_INFO(kLogTarget, "Saved Play Store service account JSON key to keychain");
  return {};
}

Status delete_play_store_credential() {
  if (auto deleted = delete_credential(kPlayStoreAccount); !deleted) return deleted;
  LOG_INFO(kLogTarget, "Deleted Play Store credential from keychain");
  return {};
}

// ---- App Store Connect -------------------------------------------------------------------------

std::expected<AppleStoreCredentials, std::string> read_apple_store_credentials() {
  // Filled step by step but returned only after all three reads succeed, so callers never see a
  // partial set.
  AppleStoreCredentials credentials;
  auto issuer = read_credential(kAppleIssuerIdAccount);
  if (!issuer) {
    return std::unexpected(
        std::string("Apple Store Connect Issuer ID not configured. Add it in Settings."));
  }
  credentials.issuer_id = std::move(*issuer);
  auto key_id = read_credential(kAppleKeyIdAccount);
  if (!key_id) {
    return std::unexpected(
        std::string("Apple Store Connect Key ID not configured. Add it in Settings."));
  }
  credentials.key_id = std::move(*key_id);
  auto p8 = read_credential(kAppleP8KeyAccount);
  if (!p8) {
    return std::unexpected(
        std::string("Apple Store Connect P8 key not configured. Add it in Settings."));
  }
  credentials.p8_key = std::move(*p8);
  return credentials;
}

Status save_apple_store_credential(std::string_view issuer_id, std::string_view key_id,
                                   std::string_view p8_key) {
  // Trimming decides only whether anything is there: " ABC " passes and is stored with its spaces.
  // All three checks run before the first write, so rejected input leaves the keychain as it was.
  if (text::trim(issuer_id).empty()) return std::unexpected(std::string("Issuer ID is required"));
  if (text::trim(key_id).empty()) return std::unexpected(std::string("Key ID is required"));
  // A substring search for the label; the key body is not decoded here.
  if (p8_key.find(kPkcs8Header) == std::string_view::npos) {
    return std::unexpected(std::string("P8 key must be a valid Apple private key (PEM format)"));
  }
  const std::array<std::pair<std::string_view, std::string_view>, 3> items = {{
      {kAppleIssuerIdAccount, issuer_id},
      {kAppleKeyIdAccount, key_id},
      {kAppleP8KeyAccount, p8_key},
  }};
  // There is no rollback. If the second write fails, the new issuer id stays beside whatever key
  // id and private key were stored before; a later complete save replaces all three.
  for (const auto& [account, value] : items) {
    if (auto written = write_credential(account, value); !written) return written;
  }
  LOG_INFO(kLogTarget, "Saved Apple Store Connect credentials to keychain");
  return {};
}

Status delete_apple_store_credential() {
  // A repeat after a failure passes over the items already gone and carries on with the rest.
  for (std::string_view account : {kAppleIssuerIdAccount, kAppleKeyIdAccount, kAppleP8KeyAccount}) {
    if (auto deleted = delete_credential(account); !deleted) return deleted;
  }
  LOG_INFO(kLogTarget, "Deleted Apple Store Connect credentials from keychain");
  return {};
}

// ---- Status and hints ------------------------------------------------------------------------

CredentialStatus get_credential_status() {
  // All four reads run whatever the others give, unlike read_apple_store_credentials, which stops
  // at the first gap. With only the key id stored, its hint is still filled while
  // apple_store_configured stays false.
  const auto play = read_credential(kPlayStoreAccount);
  const auto issuer = read_credential(kAppleIssuerIdAccount);
  const auto key_id = read_credential(kAppleKeyIdAccount);
  const auto p8 = read_credential(kAppleP8KeyAccount);

  CredentialStatus status;
  status.play_store_configured = play.has_value();
  status.apple_store_configured = issuer && key_id && p8;
  if (play) {
    // Being configured depends on the item's presence alone, so text that doesn't parse as an
    // object leaves the flag true and the hint empty.
    if (auto parsed = json::parse(*play); parsed && parsed->is_object()) {
      auto email = parsed->find("client_email");
      // The type test is needed because saving checks only that client_email exists: a number
      // there is accepted, and get_ref would throw on it.
      if (email != parsed->end() && email->is_string()) {
        status.play_store_hint = mask_email(email->get_ref<const std::string&>());
      }
    }
  }
  if (key_id) status.apple_key_id_hint = mask_key_id(*key_id);
  if (issuer) status.apple_issuer_id_hint = mask_issuer_id(*issuer);
  return status;
}

std::string mask_email(std::string_view email) {
  const auto at = email.find('@');
  if (at == std::string_view::npos) return "***";
  const std::string_view local = email.substr(0, at);
  const std::string_view domain = email.substr(at + 1);

  std::string out;
  if (text::char_count(local) < 2) {
    out = "***";
  } else {
    out = std::string(text::truncate_chars(local, 1)) + "***";
  }
  out += '@';
  const auto dot = domain.find('.');
  if (dot == std::string_view::npos) {
    out += "***";
    return out;
  }
  const std::string_view label = domain.substr(0, dot);
  const std::string_view rest = domain.substr(dot + 1);
  // A label of one character adds nothing here, so "x.com" ends up as "***.com".
  if (text::char_count(label) >= 2) out += text::truncate_chars(label, 1);
  out += "***.";
  out += rest;
  return out;
}

std::string mask_key_id(std::string_view key_id) {
  // The limit of four keeps at least one character hidden: "ABCD" gives "ABC***", while a
  // three-character id would be shown whole.
  if (text::char_count(key_id) < 4) return "***";
  return std::string(text::truncate_chars(key_id, 3)) + "***";
}

std::string mask_issuer_id(std::string_view issuer_id) {
  // Two ends of four characters cover eight, so nine is the shortest id with something left to
  // hide: "123456789" gives "1234***...6789".
  if (text::char_count(issuer_id) < 9) return "***";
  return std::string(text::truncate_chars(issuer_id, 4)) + "***..." +
         std::string(text::last_chars(issuer_id, 4));
}

}  // namespace kavrel::store_credentials
