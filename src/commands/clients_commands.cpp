// Registered command-line clients: a secret in the keychain under a reference, and a row
// that names the reference.
#include <algorithm>
#include <chrono>
#include <set>

#include "commands/settings_page_commands.h"
#include "db/database.h"
#include "runtime/seams.h"
#include "totp_auth/totp_auth.h"

namespace kavrel::commands {

namespace {

std::string db_error(const db::Error& error) { return "DB error: " + error.message; }

// "cli-totp-" and the creation time in milliseconds since the epoch. Two clients made in
// the same millisecond would share the reference, and the second secret would silently
// replace the first in the keychain; so the number moves on to the next one that no
// client holds, before anything is written.
std::expected<std::string, std::string> new_client_ref(db::Database& db) {
  auto clients = db.list_cli_clients();
  if (!clients) return std::unexpected(db_error(clients.error()));
  std::set<std::string, std::less<>> taken;
  for (const auto& client : *clients) taken.insert(client.keychain_ref);

  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       runtime::default_clock().now().time_since_epoch())
                       .count();
  std::uint64_t millis = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
  std::string ref = std::string(kClientRefPrefix) + std::to_string(millis);
  while (taken.contains(ref)) ref = std::string(kClientRefPrefix) + std::to_string(++millis);
  return ref;
}

}  // namespace

SettingsReply cmd_create_cli_client(db::Database& db, std::string_view name) {
  auto ref = new_client_ref(db);
  if (!ref) return std::unexpected(std::move(ref.error()));

  auto secret = totp_auth::create_client_secret(*ref);
  if (!secret) return std::unexpected(std::move(secret.error()));

  // A failure from here on leaves the secret (and then the row) in place; the reference is
  // logged by totp_auth, so a stray item can be found.
  auto id = db.insert_cli_client(name, *ref);
  if (!id) return std::unexpected(db_error(id.error()));
  auto clients = db.list_cli_clients();
  if (!clients) return std::unexpected(db_error(clients.error()));

  const auto new_id = static_cast<std::uint64_t>(*id);
  std::string created_at;
  for (const auto& client : *clients) {
    if (client.id == new_id) {
      created_at = client.created_at;
      break;
    }
  }
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = new_id;
  out["name"] = std::string(name);
  out["secret"] = std::move(*secret);
  out["created_at"] = std::move(created_at);
  return out;
}

SettingsReply cmd_list_cli_clients(db::Database& db) {
  auto clients = db.list_cli_clients();
  if (!clients) return std::unexpected(db_error(clients.error()));
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& client : *clients) out.push_back(db::to_json(client));
  return out;
}

SettingsReply cmd_revoke_cli_client(db::Database& db, std::uint64_t id) {
  auto ref = db.delete_cli_client(id);
  if (!ref) return std::unexpected(db_error(ref.error()));
  if (auto deleted = totp_auth::delete_client_secret(*ref); !deleted) {
    return std::unexpected(std::move(deleted.error()));
  }
  return json::OrderedJson(nullptr);
}

}  // namespace kavrel::commands
