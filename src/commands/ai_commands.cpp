/*
 * Turns a count of days into two lower time bounds, reads the token usage from the database with
 * them and builds one JSON report. A second command passes an AI configuration to the connection
 * test and returns its answer as a JSON string. Both take their arguments from the context and
 * hand an error back as text. The report builder is given its time as a parameter; the clock is
 * read in the command alone.
 */
#include "commands/ai_commands.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "ai/ai.h"
#include "db/database.h"

namespace kavrel::commands {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

}  // namespace

UsageWindows usage_windows(runtime::SystemTime now, std::uint32_t days) {
  using namespace std::chrono;
  // floor rounds towards the past for times before 1970 too, where a plain cast would round up.
  const std::int64_t now_s = floor<seconds>(now).time_since_epoch().count();
  // At most 2^32 days of 86,400 s: far inside 64 bits, unlike the clock's nanoseconds.
  const std::int64_t start_s = now_s - static_cast<std::int64_t>(days) * kSecondsPerDay;
  // This test must come before the date is split up: 2^32 days is over eleven million years, more
  // than a std::chrono year can hold.
  const std::int64_t earliest_s =
      sys_days(year{0} / January / 1).time_since_epoch().count() * kSecondsPerDay;
  if (start_s < earliest_s) return {};

  // At 15:30:00 UTC on the 31st, 30 days back is the 1st: the summary then starts at that date and
  // the daily list at that date with 15:30:00.
  const sys_seconds start{seconds(start_s)};
  const sys_days day = floor<std::chrono::days>(start);
  const year_month_day date{day};
  const hh_mm_ss time{start - day};
  const std::string day_text =
      fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return {day_text, fmt::format("{} {:02}:{:02}:{:02}", day_text, time.hours().count(),
                                time.minutes().count(), time.seconds().count())};
}

std::expected<json::OrderedJson, std::string> ai_usage_report(db::Database& db, std::uint32_t days,
                                                              runtime::SystemTime now) {
  const UsageWindows windows = usage_windows(now, days);
  auto summary = db.get_ai_usage_summary(windows.summary_since);
  if (!summary) return std::unexpected(std::move(summary.error().message));
  auto daily = db.get_ai_usage_daily_since(windows.daily_since);
  if (!daily) return std::unexpected(std::move(daily.error().message));

  json::OrderedJson report = json::OrderedJson::object();
  json::OrderedJson summary_rows = json::OrderedJson::array();
  std::uint64_t total = 0;
  for (const auto& row : *summary) {
    // Only summary rows are added, so the total covers the summary's window, which opens at
    // midnight and so never later than the daily one.
    total += row.total_tokens;
    summary_rows.push_back(db::to_json(row));
  }
  json::OrderedJson daily_rows = json::OrderedJson::array();
  for (const auto& row : *daily) daily_rows.push_back(db::to_json(row));
  report["summary"] = std::move(summary_rows);
  report["daily"] = std::move(daily_rows);
  report["total_tokens"] = total;
  return report;
}

CommandResult cmd_test_ai_connection(CommandContext& context) {
  const auto config = context.take<ai::AIConfig>("aiConfig");
  auto tested = ai::test_connection(config);
  if (!tested) return std::unexpected(std::move(tested.error()));
  return json::quote(*tested);
}

CommandResult cmd_get_ai_usage(CommandContext& context) {
  // Only an absent count becomes the default. A given 0 is kept, and the summary then starts at
  // today's midnight UTC and the daily list at the current second.
  const auto days = context.take<std::optional<std::uint32_t>>("days").value_or(kDefaultUsageDays);
  auto report = ai_usage_report(context.db(), days, runtime::default_clock().now());
  if (!report) return std::unexpected(std::move(report.error()));
  return json::to_compact(*report);
}

}  // namespace kavrel::commands
