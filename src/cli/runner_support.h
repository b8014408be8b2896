// What the subcommand runners share: their database connection, the reading of ids and
// their lines on standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

namespace kavrel::cli {

// Each runner opens its own connection in the data folder and closes it when it returns.
std::expected<db::Database, std::string> open_database();

// Ids in the database are non-negative; a negative id names no row.
std::optional<std::uint64_t> row_id(std::int64_t id);

// Writes `text` to standard error in as few writes as it takes (one, normally), so that lines
// of concurrent callers never interleave. The lines are advisory: a closed stream loses them
// and the run goes on.
void write_to_stderr(std::string_view text);

}  // namespace kavrel::cli
