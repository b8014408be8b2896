// Keywords that competitor apps target, per scan, store and language.

#include "db/competitor_keywords.h"

#include "db/analytics_sql.h"
#include "db/database.h"

namespace kavrel::db {

namespace {

// Stores and reads back competitor keywords. Writing and the existence check work on a given scan,
// while the gap lookup starts from a project: it first finds a scan id, then reads that scan's
// rows and splits each row's joined competitor names into a list. Each Database method takes the
// connection through lock() and keeps it until it returns.
constexpr std::string_view kNameSeparator = "||";

// Every field between separators, empty ones included: a name that itself holds the
// separator comes back as two names.
std::vector<std::string> split_names(std::string_view joined) {
  // For "A||B", find gives 1, "A" is stored and 3 characters are dropped; the next find gives
  // npos, so substr takes the rest, "B". Empty input yields one empty name, not an empty list.
  std::vector<std::string> out;
  for (;;) {
    const auto at = joined.find(kNameSeparator);
    out.emplace_back(joined.substr(0, at));
    if (at == std::string_view::npos) break;
    joined.remove_prefix(at + kNameSeparator.size());
  }
  return out;
}

}  // namespace

// OR IGNORE skips a row that breaks a uniqueness rule and still succeeds, so success does not
// prove that a row was added.
Status Database::save_competitor_keyword(std::uint64_t scan_id, std::string_view keyword,
                                         std::string_view competitor_name, std::string_view store,
                                         std::string_view language) {
  auto conn = lock();
  auto done = conn->execute(
      "INSERT OR IGNORE INTO competitor_keywords (scan_id, keyword, competitor_name, store, "
      "language) VALUES (?1, ?2, ?3, ?4, ?5)",
      scan_id, keyword, competitor_name, store, language);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

bool Database::has_competitor_keywords(std::uint64_t scan_id, std::string_view store,
                                       std::string_view language) {
  auto conn = lock();
  auto count = conn->query_row(
      "SELECT COUNT(*) FROM competitor_keywords WHERE scan_id = ?1 AND store = ?2 "
      "AND language = ?3",
      [](const Row& row) { return row.get<std::int64_t>(0); }, scan_id, store, language);
  // A failed query gives false, the same answer as a count of zero.
  return count && *count != 0;
}

Result<std::vector<CompetitorKeywordGap>> Database::get_competitor_keyword_gaps(
    std::uint64_t project_id, std::string_view store, std::string_view language) {
  auto conn = lock();
  // Any failure of the scan lookup reads as "no scan has a keyword map yet".
  auto scan = conn->query_row(
      internal::sql::kLatestCompetitorKeywordScan,
      [](const Row& row) { return row.get<std::int64_t>(0); }, project_id, store, language);
  if (!scan) return std::vector<CompetitorKeywordGap>{};

  return conn->query_all(
      internal::sql::kCompetitorKeywordsOfScan,
      [](const Row& row) -> Result<CompetitorKeywordGap> {
        auto cols = row.columns<std::string, std::string>();
        if (!cols) return std::unexpected(cols.error());
        auto& [keyword, joined] = *cols;
        return CompetitorKeywordGap{std::move(keyword), split_names(joined)};
      },
      *scan, store, language);
}

}  // namespace kavrel::db
