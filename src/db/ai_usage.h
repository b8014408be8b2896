// Summaries of the AI usage log.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.h"

namespace kavrel::db {

// Token sums of one operation label.
struct AiUsageSummaryRow {
  std::string operation;
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::uint64_t call_count = 0;

  bool operator==(const AiUsageSummaryRow&) const = default;
};

// Token sum of one UTC day (YYYY-MM-DD).
struct AiUsageDailyRow {
  std::string date;
  std::uint64_t total_tokens = 0;
  std::uint64_t call_count = 0;

  bool operator==(const AiUsageDailyRow&) const = default;
};

// Field-ordered JSON objects with the field names as keys.
json::OrderedJson to_json(const AiUsageSummaryRow& row);
json::OrderedJson to_json(const AiUsageDailyRow& row);

}  // namespace kavrel::db
