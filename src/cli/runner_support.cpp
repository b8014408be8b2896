/*
 * Opens the runners' database connection, turns command-line ids into row ids and writes notes to
 * standard error. A runner passes the connection from open_database to check_project_exists, which
 * looks the id up in the full project list. Failures travel back as plain text in std::expected.
 * The one state kept between calls is the once-flag of the orphan sweep.
 */
#include "cli/runner_support.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "logging/log.h"
#include "scan_engine/scan_engine.h"
#include "settings/settings.h"

namespace kavrel::cli {

std::expected<db::Database, std::string> open_database() {
  const auto data_dir = settings::app_data_dir();
  auto database = db::Database::init(data_dir);
  if (!database) {
    return std::unexpected("DB init failed: " + database.error().message + " (data folder " +
                           data_dir.string() + ")");
  }
  // Once per run, at the first connection: scans left "scanning" by a process that is gone
  // are closed the way a stopped scan closes. Housekeeping: a failure only leaves them.
  static std::once_flag swept;
  // The callback returns normally even when the sweep fails, so the flag is set and later
  // connections do not try again.
  std::call_once(swept, [&] {
    if (auto closed = scan_engine::close_orphaned_scans(*database); !closed) {
      LOG_WARN("kavrel::cli", "Scans left running were not closed",
               logging::field("error", closed.error()));
    }
  });
  return std::move(*database);
}

std::optional<std::uint64_t> row_id(std::int64_t id) {
  if (id < 0) return std::nullopt;
  return static_cast<std::uint64_t>(id);
}

std::string project_not_found(std::int64_t id) {
  return "Project #" + std::to_string(id) + " not found";
}

std::expected<void, std::string> check_project_exists(db::Database& database, std::int64_t id) {
  const auto row = row_id(id);
  if (!row) return std::unexpected(project_not_found(id));
  auto projects = database.get_projects();
  if (!projects) return std::unexpected(projects.error().message);
  for (const auto& project : *projects)
    if (project.id == *row) return {};
  return std::unexpected(project_not_found(id));
}

void write_to_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Errors must leave before the cast below, which would turn -1 into a huge count. After a
    // short write the loop goes on with the rest.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kavrel::cli
