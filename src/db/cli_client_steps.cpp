// Accepting a one-time-password step for a command-line client.

#include "db/database.h"

namespace kavrel::db {

Result<bool> Database::claim_last_used_step(std::uint64_t client_id, std::uint64_t step) {
  auto conn = lock();
  // The comparison sits in the UPDATE itself: SQLite runs it under the write lock, so of
  // two connections presenting the same step only the first changes the row.
  auto changed = conn->execute(
      "UPDATE cli_clients SET last_used_step = ?1 "
      "WHERE id = ?2 AND COALESCE(last_used_step, 0) < ?1",
      step, client_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

}  // namespace kavrel::db
