// The dashboard's figures: counts, averages, best keywords, languages and score bands.

#include "db/analytics.h"

#include <fmt/format.h>

#include "db/analytics_pass.h"
#include "db/analytics_sql.h"
#include "db/database.h"
#include "db/internal.h"

namespace kavrel::db {

namespace internal::sql {

// Builds the statement texts for one combination of filters. Placeholders are numbered in the
// order project, language, and prepare_filtered binds the values in that same order; the two must
// change together.
AnalyticsStatements analytics(bool with_project, bool with_language) {
  std::vector<std::string> conditions;
  // Counts only the filters in use: a language alone is ?1, but after a project it is ?2.
  int next = 1;
  if (with_project) conditions.push_back(fmt::format("s.project_id = ?{}", next++));
  if (with_language) conditions.push_back(fmt::format("kr.language = ?{}", next++));
  const std::string joined = join(conditions, " AND ");
  const std::string filter = conditions.empty() ? "" : fmt::format(" WHERE {}", joined);
  // Ends so that a further condition can follow directly: " WHERE" with no filter, " WHERE
  // s.project_id = ?1 AND" with a project. The score bands add their limits to it.
  const std::string band = conditions.empty() ? " WHERE" : fmt::format(" WHERE {} AND", joined);
  constexpr std::string_view kFrom = " FROM keyword_results kr JOIN scans s ON kr.scan_id = s.id";

  AnalyticsStatements out;
  // A scan row is counted without its results, so this statement has no place for a language; its
  // caller must bind the project at most.
  out.total_scans = with_project ? "SELECT COUNT(*) FROM scans WHERE project_id = ?1"
                                 : "SELECT COUNT(*) FROM scans";
  out.total_keywords = fmt::format("SELECT COUNT(*){}{}", kFrom, filter);
  // AVG over no rows is NULL, which COALESCE turns into 0, so an empty selection still gives a
  // number to read.
  out.avg_score = fmt::format("SELECT COALESCE(AVG(kr.opportunity_score), 0){}{}", kFrom, filter);
  // "+" keeps SQLite from grouping along the keyword index, which fetches every result row
  // in random order; one pass over the table and a sort is about twice as fast on large
  // tables, and the groups are the same.
  out.top_keywords = fmt::format(
      "SELECT kr.translated_keyword, AVG(kr.opportunity_score) AS avg_score, COUNT(*) AS cnt"
      "{}{} GROUP BY +kr.translated_keyword ORDER BY avg_score DESC LIMIT 10",
      kFrom, filter);
  out.language_dist =
      fmt::format("SELECT kr.language, COUNT(*) AS cnt{}{} GROUP BY kr.language ORDER BY cnt DESC",
                  kFrom, filter);
  // The bands share their limits and do not overlap: a score equal to kScoreHighMin is high, not
  // medium, and one equal to kScoreMediumMin is medium, not low. The limits are written into the
  // text, so the placeholders remain those of the filter.
  out.score_high =
      fmt::format("SELECT COUNT(*){}{} kr.opportunity_score >= {}", kFrom, band, kScoreHighMin);
  out.score_medium =
      fmt::format("SELECT COUNT(*){}{} kr.opportunity_score >= {} AND kr.opportunity_score < {}",
                  kFrom, band, kScoreMediumMin, kScoreHighMin);
  out.score_low =
      fmt::format("SELECT COUNT(*){}{} kr.opportunity_score < {}", kFrom, band, kScoreMediumMin);
  return out;
}

}  // namespace internal::sql

namespace {

// The filter's values: the project id first, then the language, each only when given.
struct Filter {
  std::optional<std::uint64_t> project_id;
  // A view of the caller's text, which must stay alive until the statements have run.
  std::optional<std::string_view> language;
};

// Expects `sql` to have exactly one placeholder for each value set in `filter`.
Result<Statement> prepare_filtered(Connection& conn, std::string_view sql, const Filter& filter) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  // Moves on only for a value that is present, so a language without a project is bound to ?1.
  // SQLite numbers parameters from 1, hence the increment before use.
  int index = 0;
  if (filter.project_id) {
    if (auto st = stmt->bind(++index, *filter.project_id); !st)
      return std::unexpected(std::move(st.error()));
  }
  if (filter.language) {
    if (auto st = stmt->bind(++index, *filter.language); !st)
      return std::unexpected(std::move(st.error()));
  }
  return stmt;
}

// For statements that aggregate without GROUP BY: these give exactly one row, even when nothing
// matches.
template <class T>
Result<T> single_value(Connection& conn, std::string_view sql, const Filter& filter) {
  auto stmt = prepare_filtered(conn, sql, filter);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return stmt->first_row([](const Row& row) { return row.get<T>(0); });
}

// The return type is taken from collect, so the mapper decides the row type and a failed prepare
// returns through the same Result.
template <class F>
auto all_rows(Connection& conn, std::string_view sql, const Filter& filter, F&& map)
    -> decltype(std::declval<Statement&>().collect(std::forward<F>(map))) {
  auto stmt = prepare_filtered(conn, sql, filter);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return stmt->collect(std::forward<F>(map));
}

// Runs the dashboard's statements one after the other.
Result<Analytics> analytics_by_statements(Connection& conn, const Filter& filter) {
  // The flags come from the same filter that is bound later, which keeps placeholders and values
  // in step.
  const auto sql =
      internal::sql::analytics(filter.project_id.has_value(), filter.language.has_value());
  Analytics out;
  // Only the project is passed on. With a language as well, the bind would aim at a parameter this
  // statement does not have, and the call would fail.
  auto total_scans = single_value<std::uint32_t>(conn, sql.total_scans, {filter.project_id, {}});
  if (!total_scans) return std::unexpected(std::move(total_scans.error()));
  out.total_scans = *total_scans;

  auto total_keywords = single_value<std::uint32_t>(conn, sql.total_keywords, filter);
  if (!total_keywords) return std::unexpected(std::move(total_keywords.error()));
  out.total_keywords = *total_keywords;

  auto avg_score = single_value<double>(conn, sql.avg_score, filter);
  if (!avg_score) return std::unexpected(std::move(avg_score.error()));
  out.avg_score = *avg_score;

  // The mapper reads by position: keyword, average, count, as top_keywords selects them.
  auto top = all_rows(conn, sql.top_keywords, filter, [](const Row& row) -> Result<TopKeyword> {
    auto cols = row.columns<std::string, double, std::uint32_t>();
    if (!cols) return std::unexpected(cols.error());
    auto& [keyword, average, count] = *cols;
    return TopKeyword{std::move(keyword), average, count};
  });
  if (!top) return std::unexpected(std::move(top.error()));
  out.top_keywords = std::move(*top);

  auto languages =
      all_rows(conn, sql.language_dist, filter, [](const Row& row) -> Result<LanguageCount> {
        auto cols = row.columns<std::string, std::uint32_t>();
        if (!cols) return std::unexpected(cols.error());
        auto& [code, count] = *cols;
        return LanguageCount{std::move(code), count};
      });
  if (!languages) return std::unexpected(std::move(languages.error()));
  out.language_dist = std::move(*languages);

  // Each text is paired with the address of the field it fills, so the loop writes directly into
  // `out`. The first failure drops all figures gathered so far.
  for (auto [statement, slot] : {std::pair{&sql.score_high, &out.score_high},
                                 std::pair{&sql.score_medium, &out.score_medium},
                                 std::pair{&sql.score_low, &out.score_low}}) {
    auto count = single_value<std::uint32_t>(conn, *statement, filter);
    if (!count) return std::unexpected(std::move(count.error()));
    *slot = *count;
  }
  return out;
}

}  // namespace

Result<Analytics> Database::get_analytics(std::optional<std::uint64_t> project_id,
                                          std::optional<std::string_view> language) {
  Filter filter{project_id, language};
  // An empty language means no filter; kept, it would select only results whose language is the
  // empty string.
  if (filter.language && filter.language->empty()) filter.language.reset();

  // One lock spans all the statements, so other work that takes it cannot fall between two counts
  // and make them disagree.
  auto conn = lock();
  // Over every scan the statements would sort all results; one pass over them gives the
  // same figures. A project's results are few enough for the statements, which start from
  // its scans.
  if (!filter.project_id) {
    // There are three outcomes: an error ends the call, figures are returned as they are, and an
    // empty optional falls through to the separate statements below.
    auto figures = internal::analytics_in_one_pass(*conn, filter.language);
    if (!figures) return std::unexpected(std::move(figures.error()));
    if (*figures) return std::move(**figures);
  }
  return analytics_by_statements(*conn, filter);
}

}  // namespace kavrel::db
