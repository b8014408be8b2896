// What the subcommand runners share: their database connection, the reading of ids and
// their lines on standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "scan_engine/scan.h"

namespace kavrel::cli {

// Each runner opens its own connection in the data folder and closes it when it returns.
std::expected<db::Database, std::string> open_database();

// Ids in the database are non-negative; a negative id names no row.
std::optional<std::uint64_t> row_id(std::int64_t id);

// "Project #{id} not found".
std::string project_not_found(std::int64_t id);
// Refuses, before any AI or browser work, an id that names no project (a database error as
// its own text).
std::expected<void, std::string> check_project_exists(db::Database& database, std::int64_t id);

// The listing's stored target keywords; anything but a JSON array of strings counts as none.
std::vector<std::string> listing_target_keywords(const db::StoreListing& listing);

// One scan by the engine with the command line's listener; SIGINT and SIGTERM stop the scan
// instead of ending the process, and the stop is the run's error.
scan_engine::ScanResult run_scan_engine(const scan_engine::ScanRequest& request,
                                        db::Database& database);

// Writes `text` to standard error in as few writes as it takes (one, normally), so that lines
// of concurrent callers never interleave. The lines are advisory: a closed stream loses them
// and the run goes on.
void write_to_stderr(std::string_view text);

}  // namespace kavrel::cli
