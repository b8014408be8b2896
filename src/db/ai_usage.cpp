// The AI usage log: one row per completed AI request, and its two summaries.

#include "db/ai_usage.h"

#include <fmt/format.h>

#include "db/database.h"

namespace kavrel::db {

json::OrderedJson to_json(const AiUsageSummaryRow& row) {
  json::OrderedJson out = json::OrderedJson::object();
  out["operation"] = row.operation;
  out["prompt_tokens"] = row.prompt_tokens;
  out["completion_tokens"] = row.completion_tokens;
  out["total_tokens"] = row.total_tokens;
  out["call_count"] = row.call_count;
  return out;
}

json::OrderedJson to_json(const AiUsageDailyRow& row) {
  json::OrderedJson out = json::OrderedJson::object();
  out["date"] = row.date;
  out["total_tokens"] = row.total_tokens;
  out["call_count"] = row.call_count;
  return out;
}

// Stores the three counts as given; the total is not derived from the other two. created_at is
// left to the table, although the summaries below filter and group by it.
Status Database::log_ai_usage(std::string_view operation, std::uint32_t prompt_tokens,
                              std::uint32_t completion_tokens, std::uint32_t total_tokens,
                              std::string_view model) {
  // The handle stays in scope until the function returns, so the lock covers the whole statement.
  auto conn = lock();
  auto done = conn->execute(
      "INSERT INTO ai_usage_log (operation, prompt_tokens, completion_tokens, total_tokens, model) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      operation, prompt_tokens, completion_tokens, total_tokens, model);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

namespace {

// Columns are read by position, so the SELECT lists of both summary statements must keep this
// order: label, three sums, count.
Result<AiUsageSummaryRow> read_summary_row(const Row& row) {
  auto cols =
      row.columns<std::string, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>();
  if (!cols) return std::unexpected(cols.error());
  // The names refer into `cols`, so the move below takes the string out of it instead of copying.
  auto& [operation, prompt, completion, total, calls] = *cols;
  return AiUsageSummaryRow{std::move(operation), prompt, completion, total, calls};
}

}  // namespace

Result<std::vector<AiUsageSummaryRow>> Database::get_ai_usage_summary(
    std::optional<std::string_view> since) {
  auto conn = lock();
  // The bound is inclusive: a row stamped exactly `since` counts. It is compared with created_at
  // as stored, so it has to be written in the same form.
  if (since) {
    return conn->query_all(
        "SELECT operation, SUM(prompt_tokens), SUM(completion_tokens), SUM(total_tokens), "
        "COUNT(*) FROM ai_usage_log WHERE created_at >= ?1 "
        "GROUP BY operation ORDER BY SUM(total_tokens) DESC",
        read_summary_row, *since);
  }
  // No bound means the whole log. An empty log has no groups, so the result is an empty list, not
  // a row of zeros.
  return conn->query_all(
      "SELECT operation, SUM(prompt_tokens), SUM(completion_tokens), SUM(total_tokens), "
      "COUNT(*) FROM ai_usage_log "
      "GROUP BY operation ORDER BY SUM(total_tokens) DESC",
      read_summary_row);
}

namespace {

// Serves both daily queries, which therefore select day, token sum and count in the same order.
Result<AiUsageDailyRow> read_daily_row(const Row& row) {
  auto cols = row.columns<std::string, std::uint64_t, std::uint64_t>();
  if (!cols) return std::unexpected(cols.error());
  auto& [day, total, calls] = *cols;
  return AiUsageDailyRow{std::move(day), total, calls};
}

}  // namespace

Result<std::vector<AiUsageDailyRow>> Database::get_ai_usage_daily(std::uint32_t days) {
  // 7 becomes "-7 days", an SQLite date modifier. It counts back from the current moment, not from
  // midnight: at 15:00 on the 10th the window opens at 15:00 on the 3rd, so the oldest day holds
  // only part of its requests.
  const std::string window = fmt::format("-{} days", days);
  auto conn = lock();
  // Days without a request get no row, so a caller drawing a continuous series has to fill the
  // gaps.
  return conn->query_all(
      "SELECT DATE(created_at) as day, SUM(total_tokens) as token_total, COUNT(*) as call_count "
      "FROM ai_usage_log WHERE created_at >= datetime('now', ?1) "
      "GROUP BY day ORDER BY day DESC",
      read_daily_row, window);
}

// Groups like get_ai_usage_daily, but from a fixed starting point given by the caller, or over the
// whole log when there is none.
Result<std::vector<AiUsageDailyRow>> Database::get_ai_usage_daily_since(
    std::optional<std::string_view> since) {
  auto conn = lock();
  if (since) {
    return conn->query_all(
        "SELECT DATE(created_at) as day, SUM(total_tokens) as token_total, COUNT(*) as call_count "
        "FROM ai_usage_log WHERE created_at >= ?1 "
        "GROUP BY day ORDER BY day DESC",
        read_daily_row, *since);
  }
  return conn->query_all(
      "SELECT DATE(created_at) as day, SUM(total_tokens) as token_total, COUNT(*) as call_count "
      "FROM ai_usage_log GROUP BY day ORDER BY day DESC",
      read_daily_row);
}

}  // namespace kavrel::db
