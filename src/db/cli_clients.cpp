// Registered command-line clients.

#include "db/cli_clients.h"

#include "db/database.h"

namespace kavrel::db {

// Keeps the cli_clients table and turns its rows into JSON. Each Database method holds the
// connection from lock() until it returns and hands a failed statement's error to the caller. Rows
// listed as CliClient values can go through to_json, which adds the keys in the order they should
// appear.
json::OrderedJson to_json(const CliClient& client) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = client.id;
  out["name"] = client.name;
  out["keychain_ref"] = client.keychain_ref;
  out["last_used_step"] = client.last_used_step;
  out["created_at"] = client.created_at;
  return out;
}

Result<std::int64_t> Database::insert_cli_client(std::string_view name,
                                                 std::string_view keychain_ref) {
  auto conn = lock();
  auto done = conn->execute("INSERT INTO cli_clients (name, keychain_ref) VALUES (?1, ?2)", name,
                            keychain_ref);
  if (!done) return std::unexpected(std::move(done.error()));
  // Read under the same lock as the INSERT, since another insert on this connection would replace
  // the rowid.
  return conn->last_insert_rowid();
}

Result<std::vector<CliClient>> Database::list_cli_clients() {
  auto conn = lock();
  // The id breaks ties, so clients with equal created_at still come newest id first.
  return conn->query_all(
      "SELECT id, name, keychain_ref, last_used_step, created_at FROM cli_clients "
      "ORDER BY created_at DESC, id DESC",
      [](const Row& row) -> Result<CliClient> {
        // The column allows NULL; a client without a recorded step has accepted none yet.
        auto cols = row.columns<std::uint64_t, std::string, std::string,
                                std::optional<std::uint64_t>, std::string>();
        if (!cols) return std::unexpected(cols.error());
        auto& [id, name, keychain_ref, step, created_at] = *cols;
        // The 0 for NULL matches the COALESCE in claim_last_used_step, where any step from 1 up is
        // then accepted.
        return CliClient{id, std::move(name), std::move(keychain_ref), step.value_or(0),
                         std::move(created_at)};
      });
}

Result<std::string> Database::delete_cli_client(std::uint64_t id) {
  auto conn = lock();
  // The reference handed back is the one of the row deleted, even with another process
  // at work on the same file.
  auto tx = Transaction::begin(*conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto ref = conn->query_row(
      "SELECT keychain_ref FROM cli_clients WHERE id = ?1",
      [](const Row& row) { return row.get<std::string>(0); }, id);
  if (!ref) return std::unexpected(std::move(ref.error()));
  auto done = conn->execute("DELETE FROM cli_clients WHERE id = ?1", id);
  if (!done) return std::unexpected(std::move(done.error()));
  // The reference goes out only once the commit succeeds, so a caller never gets it for a row
  // whose deletion failed.
  if (auto st = tx->commit(); !st) return std::unexpected(std::move(st.error()));
  return std::move(*ref);
}

// Writes the step without comparing: with 50 stored, 40 replaces it, while claim_last_used_step
// would return false and keep 50. An id that matches no row also returns success.
Status Database::update_last_used_step(std::uint64_t client_id, std::uint64_t step) {
  auto conn = lock();
  auto done =
      conn->execute("UPDATE cli_clients SET last_used_step = ?1 WHERE id = ?2", step, client_id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace kavrel::db
