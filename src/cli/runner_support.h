// What the subcommand runners share: their database connection and the reading of ids.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/database.h"

namespace kavrel::cli {

// Each runner opens its own connection in the data folder and closes it when it returns.
std::expected<db::Database, std::string> open_database();

// Ids in the database are non-negative; a negative id names no row.
std::optional<std::uint64_t> row_id(std::int64_t id);

}  // namespace kavrel::cli
