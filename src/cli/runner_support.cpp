#include "cli/runner_support.h"

#include "settings/settings.h"

namespace kavrel::cli {

std::expected<db::Database, std::string> open_database() {
  auto database = db::Database::init(settings::app_data_dir());
  if (!database) return std::unexpected("DB init failed: " + database.error().message);
  return std::move(*database);
}

std::optional<std::uint64_t> row_id(std::int64_t id) {
  if (id < 0) return std::nullopt;
  return static_cast<std::uint64_t>(id);
}

}  // namespace kavrel::cli
