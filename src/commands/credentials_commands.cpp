// The keychain commands: thin passes to store_credentials, which owns every check and text.
#include "commands/settings_page_commands.h"
#include "store_credentials/store_credentials.h"

namespace kavrel::commands {

namespace {

// A Status carries no value, so success is answered as JSON null, and an error text is passed on
// unchanged.
SettingsReply null_or_error(const store_credentials::Status& done) {
  if (!done) return std::unexpected(done.error());
  return json::OrderedJson(nullptr);
}

}  // namespace

SettingsReply cmd_save_api_key(std::string_view api_key) {
  return null_or_error(store_credentials::save_api_key(api_key));
}

// There is no error branch: whatever text read_api_key returns becomes the reply. The keyword
// tab's configured_ai treats an empty text as no key.
SettingsReply cmd_get_api_key() { return json::OrderedJson(store_credentials::read_api_key()); }

SettingsReply cmd_save_play_store_credential(std::string_view json_key) {
  return null_or_error(store_credentials::save_play_store_credential(json_key));
}

SettingsReply cmd_delete_play_store_credential() {
  return null_or_error(store_credentials::delete_play_store_credential());
}

// All three parts have the same type, so the compiler can't catch a swapped order; keep it the
// same here and in store_credentials.
SettingsReply cmd_save_apple_store_credential(std::string_view issuer_id, std::string_view key_id,
                                              std::string_view p8_key) {
  return null_or_error(store_credentials::save_apple_store_credential(issuer_id, key_id, p8_key));
}

SettingsReply cmd_delete_apple_store_credential() {
  return null_or_error(store_credentials::delete_apple_store_credential());
}

// The key texts are set by hand, apart from the member names, so renaming a member of the status
// leaves the reply unchanged.
SettingsReply cmd_get_store_credential_status() {
  const store_credentials::CredentialStatus status = store_credentials::get_credential_status();
  json::OrderedJson out = json::OrderedJson::object();
  out["play_store_configured"] = status.play_store_configured;
  out["apple_store_configured"] = status.apple_store_configured;
  out["play_store_hint"] = status.play_store_hint;
  out["apple_key_id_hint"] = status.apple_key_id_hint;
  out["apple_issuer_id_hint"] = status.apple_issuer_id_hint;
  return out;
}

}  // namespace kavrel::commands
