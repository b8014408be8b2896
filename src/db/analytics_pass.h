// Top movers and dashboard figures over every stored result, computed in one pass over a
// narrow cursor instead of sorting the whole results table. Not part of the module's public
// face: get_top_movers and get_analytics use these when no project narrows the rows, and run
// their statements instead whenever a pass declines.
//
// A pass declines (returns no value) when the stored data holds anything it cannot answer
// for exactly as the statements do: a value of an unexpected storage class, a score outside
// 0..255, text that is not UTF-8 in an answer, a count beyond 32 bits. The statements then
// give the answer, or the error, they always gave.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/analytics.h"
#include "db/rank_history.h"
#include "db/sqlite.h"

namespace kavrel::db::internal {

// One row of the top movers' statement.
Result<TopMover> read_top_mover(const Row& row);

// The movers of every scan, at most `limit` of them, in the statement's order.
Result<std::optional<std::vector<TopMover>>> top_movers_in_one_pass(Connection& conn,
                                                                    std::uint32_t limit);

// Every figure of Analytics, over all results or one language's (total_scans counts every
// scan either way).
Result<std::optional<Analytics>> analytics_in_one_pass(Connection& conn,
                                                       std::optional<std::string_view> language);

}  // namespace kavrel::db::internal
