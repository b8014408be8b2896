// The AI endpoint check and the token usage report of the settings page.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "commands/routes.h"
#include "json/json.h"
#include "runtime/seams.h"

namespace kavrel::db {
class Database;
}

namespace kavrel::commands {

inline constexpr std::uint32_t kDefaultUsageDays = 30;

// The two windows of the usage report, both counted back `days` days from `now`: the
// summary starts at 00:00 UTC of the day that gives ("YYYY-MM-DD"), the daily list at that
// very second ("YYYY-MM-DD HH:MM:SS"). A count reaching back before the year 0 has neither:
// both then cover every row.
struct UsageWindows {
  std::optional<std::string> summary_since;
  std::optional<std::string> daily_since;
  bool operator==(const UsageWindows&) const = default;
};
UsageWindows usage_windows(runtime::SystemTime now, std::uint32_t days);

// {summary: [...], daily: [...], total_tokens}, or the database error's text.
std::expected<json::OrderedJson, std::string> ai_usage_report(db::Database& db, std::uint32_t days,
                                                              runtime::SystemTime now);

// The commands (arguments as in the routing table). The usage report reads the process
// clock (runtime::default_clock()).
CommandResult cmd_test_ai_connection(CommandContext& context);
CommandResult cmd_get_ai_usage(CommandContext& context);

}  // namespace kavrel::commands
