// Top movers and dashboard figures over every scan are computed in one pass in memory. These
// tests hold them to statements: the top movers to the production statement itself (which
// still answers for one project, and where the pass gives up), the dashboard figures to the
// statements the pass replaced, kept here verbatim as the reference. The data: random
// databases full of ties (equal timestamps, equal averages, equal counts, both stores of one
// scan), results inserted out of scan order, rows whose scan is gone, scans without a
// project; and hand-made rows the pass must leave to the statements (scores out of range,
// non-integer scores, text that is not UTF-8, odd storage classes), where answers and errors
// must still agree.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/analytics_pass.h"
#include "db/analytics_sql.h"
#include "db/database.h"
#include "json/json.h"
#include "support/temp_dir.h"

namespace kavrel::db {
namespace {

// ---- the statements ------------------------------------------------------------------------

// The top movers as the production statement gives them.
Result<std::vector<TopMover>> reference_top_movers(Connection& conn, std::uint32_t limit,
                                                   std::optional<std::uint64_t> project) {
  const auto read = internal::read_top_mover;
  const std::string sql = internal::sql::top_movers(project.has_value());
  if (project) return conn.query_all(sql, read, limit, *project);
  return conn.query_all(sql, read, limit);
}

Result<Analytics> reference_analytics(Connection& conn, std::optional<std::uint64_t> project,
                                      std::optional<std::string_view> language) {
  if (language && language->empty()) language.reset();
  std::vector<std::string> conditions;
  int next = 1;
  if (project) conditions.push_back(fmt::format("s.project_id = ?{}", next++));
  if (language) conditions.push_back(fmt::format("kr.language = ?{}", next++));
  std::string joined;
  for (const auto& c : conditions) joined += (joined.empty() ? "" : " AND ") + c;
  const std::string filter = conditions.empty() ? "" : fmt::format(" WHERE {}", joined);
  const std::string band = conditions.empty() ? " WHERE" : fmt::format(" WHERE {} AND", joined);
  const std::string from = " FROM keyword_results kr JOIN scans s ON kr.scan_id = s.id";

  auto prepare = [&](const std::string& sql, bool filtered) -> Result<Statement> {
    auto stmt = conn.prepare(sql);
    if (!stmt) return stmt;
    int index = 0;
    if (project) {
      if (auto st = stmt->bind(++index, *project); !st) return std::unexpected(st.error());
    }
    if (filtered && language) {
      if (auto st = stmt->bind(++index, *language); !st) return std::unexpected(st.error());
    }
    return stmt;
  };
  auto single = [&]<class T>(const std::string& sql, bool filtered, T& out) -> Status {
    auto stmt = prepare(sql, filtered);
    if (!stmt) return std::unexpected(stmt.error());
    auto value = stmt->first_row([](const Row& row) { return row.get<T>(0); });
    if (!value) return std::unexpected(value.error());
    out = *value;
    return {};
  };

  Analytics out;
  Status st = single(project ? std::string("SELECT COUNT(*) FROM scans WHERE project_id = ?1")
                             : std::string("SELECT COUNT(*) FROM scans"),
                     false, out.total_scans);
  if (!st) return std::unexpected(st.error());
  if (st = single(fmt::format("SELECT COUNT(*){}{}", from, filter), true, out.total_keywords); !st)
    return std::unexpected(st.error());
  if (st = single(fmt::format("SELECT COALESCE(AVG(kr.opportunity_score), 0){}{}", from, filter),
                  true, out.avg_score);
      !st)
    return std::unexpected(st.error());

  auto top = prepare(fmt::format("SELECT kr.translated_keyword, AVG(kr.opportunity_score) AS "
                                 "avg_score, COUNT(*) AS cnt{}{} GROUP BY +kr.translated_keyword "
                                 "ORDER BY avg_score DESC LIMIT 10",
                                 from, filter),
                     true);
  if (!top) return std::unexpected(top.error());
  auto keywords = top->collect([](const Row& row) -> Result<TopKeyword> {
    auto cols = row.columns<std::string, double, std::uint32_t>();
    if (!cols) return std::unexpected(cols.error());
    auto& [keyword, average, count] = *cols;
    return TopKeyword{std::move(keyword), average, count};
  });
  if (!keywords) return std::unexpected(keywords.error());
  out.top_keywords = std::move(*keywords);

  auto dist = prepare(fmt::format("SELECT kr.language, COUNT(*) AS cnt{}{} GROUP BY kr.language "
                                  "ORDER BY cnt DESC",
                                  from, filter),
                      true);
  if (!dist) return std::unexpected(dist.error());
  auto languages = dist->collect([](const Row& row) -> Result<LanguageCount> {
    auto cols = row.columns<std::string, std::uint32_t>();
    if (!cols) return std::unexpected(cols.error());
    auto& [code, count] = *cols;
    return LanguageCount{std::move(code), count};
  });
  if (!languages) return std::unexpected(languages.error());
  out.language_dist = std::move(*languages);

  const std::pair<std::string, std::uint32_t*> bands[] = {
      {fmt::format("SELECT COUNT(*){}{} kr.opportunity_score >= 70", from, band), &out.score_high},
      {fmt::format("SELECT COUNT(*){}{} kr.opportunity_score >= 40 AND kr.opportunity_score < 70",
                   from, band),
       &out.score_medium},
      {fmt::format("SELECT COUNT(*){}{} kr.opportunity_score < 40", from, band), &out.score_low}};
  for (const auto& [sql, slot] : bands) {
    if (st = single(sql, true, *slot); !st) return std::unexpected(st.error());
  }
  return out;
}

// ---- comparison ----------------------------------------------------------------------------

template <class T>
std::string describe(const Result<T>& r) {
  if (!r) return "error: " + r.error().message;
  return "value";
}

template <class T>
void expect_same(const Result<T>& actual, const Result<T>& expected, const std::string& what) {
  ASSERT_EQ(actual.has_value(), expected.has_value())
      << what << ": got " << describe(actual) << ", expected " << describe(expected);
  if (expected) {
    EXPECT_TRUE(*actual == *expected)
        << what << "\n got:      " << json::to_compact(json::to_json(*actual))
        << "\n expected: " << json::to_compact(json::to_json(*expected));
  } else {
    EXPECT_EQ(actual.error(), expected.error()) << what;
  }
}

class OnePassEquality : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::init(dir_.path());
    ASSERT_TRUE(opened) << opened.error().message;
    db_.emplace(std::move(*opened));
    // A second, plain connection: it writes rows the application never would (foreign keys
    // are off here, so results can outlive their scan) and runs the reference statements.
    auto conn = Connection::open((dir_ / "kavrel.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn) << conn.error().message;
    raw_.emplace(std::move(*conn));
  }

  void exec(const std::string& sql) {
    auto st = raw_->execute_batch(sql);
    ASSERT_TRUE(st) << sql << ": " << st.error().message;
  }

  // Every answer over all scans and per project, for several limits and languages, against
  // the reference.
  void expect_all_answers_equal(const std::vector<std::uint64_t>& projects,
                                const std::string& context) {
    std::vector<std::optional<std::uint64_t>> scopes = {std::nullopt};
    for (auto p : projects) scopes.emplace_back(p);
    for (const auto& project : scopes) {
      const std::string scope = project ? fmt::format("project {}", *project) : "all scans";
      for (std::uint32_t limit : {0u, 1u, 3u, 10u, 40u, 100000u}) {
        expect_same(db_->get_top_movers(limit, project),
                    reference_top_movers(*raw_, limit, project),
                    fmt::format("{}: top movers, {}, limit {}", context, scope, limit));
      }
      for (std::optional<std::string_view> language :
           {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
            std::optional<std::string_view>{"en"}, std::optional<std::string_view>{"pt-BR"},
            std::optional<std::string_view>{"zz"}}) {
        expect_same(db_->get_analytics(project, language),
                    reference_analytics(*raw_, project, language),
                    fmt::format("{}: analytics, {}, language {}", context, scope,
                                language ? fmt::format("'{}'", *language) : "none"));
      }
    }
  }

  test::TempDir dir_;
  std::optional<Database> db_;
  std::optional<Connection> raw_;
};

// Few distinct values everywhere, so that ties are the rule: timestamps from a handful of
// seconds, scores in steps of ten, keywords that differ only in case, by a prefix or by a
// multi-byte letter, and an empty language.
TEST_F(OnePassEquality, RandomDatabasesGiveTheStatementsAnswers) {
  const std::vector<std::string> keywords = {
      "apple", "Apple",        "app",   "apples", "café",  "cafe", "zebra",
      "Zebra", "photo editor", "photo", "Ωmega",  "ωmega", "a",    "b",
      "timer", "todo list",    "to do", "notes",  "Notes", "x"};
  const std::vector<std::string> languages = {"en", "de", "", "pt-BR", "ja"};
  const std::vector<std::string> stores = {"Google Play", "App Store"};

  std::vector<std::uint64_t> projects;
  for (int p = 0; p < 3; ++p) {
    auto id = db_->create_project(fmt::format("Project {}", p), "");
    ASSERT_TRUE(id) << id.error().message;
    projects.push_back(static_cast<std::uint64_t>(*id));
  }

  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    exec("DELETE FROM keyword_results; DELETE FROM scans;");
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

    // Scans: ids in insertion order, timestamps not (several scans share a second).
    const int scan_count = 25 + static_cast<int>(pick(20));
    std::vector<std::int64_t> scan_ids;
    for (int s = 0; s < scan_count; ++s) {
      const std::string timestamp = fmt::format("2025-03-0{} 10:00:0{}", 1 + pick(3), pick(4));
      const std::size_t owner = pick(projects.size() + 1);  // the last choice: no project
      auto done = raw_->execute(
          "INSERT INTO scans (timestamp, app_idea, chosen_languages, project_id) "
          "VALUES (?1, 'idea', 'en', ?2)",
          timestamp,
          owner < projects.size() ? std::optional<std::uint64_t>(projects[owner]) : std::nullopt);
      ASSERT_TRUE(done) << done.error().message;
      scan_ids.push_back(raw_->last_insert_rowid());
    }

    // Results in random scan order, so that row order and scan order disagree; a few point
    // at a scan that does not exist.
    exec("BEGIN");
    const int result_count = 2500 + static_cast<int>(pick(1500));
    for (int r = 0; r < result_count; ++r) {
      const std::int64_t scan = pick(50) == 0 ? 100000 + static_cast<std::int64_t>(pick(3))
                                              : scan_ids[pick(scan_ids.size())];
      const std::string& keyword = keywords[pick(keywords.size())];
      const std::string& language = languages[pick(languages.size())];
      const int score = seed % 2 ? static_cast<int>(pick(11)) * 10 : static_cast<int>(pick(101));
      auto done = raw_->execute(
          "INSERT OR IGNORE INTO keyword_results (scan_id, language, english_keyword, "
          "translated_keyword, opportunity_score, score_label, top_app_titles_json, store) "
          "VALUES (?1, ?2, ?3, ?3, ?4, 'label', '[]', ?5)",
          scan, language, keyword, score, stores[pick(stores.size())]);
      ASSERT_TRUE(done) << done.error().message;
    }
    exec("COMMIT");
    // A scan deleted behind the foreign keys' back leaves its results without a scan.
    exec(fmt::format("DELETE FROM scans WHERE id = {}", scan_ids[pick(scan_ids.size())]));

    expect_all_answers_equal(projects, fmt::format("seed {}", seed));
  }
}

// Fifteen keywords of one average, languages of one count and movers of one change, each
// inserted in a shuffled order: only the order among ties tells the answers apart.
TEST_F(OnePassEquality, TiesComeInTheStatementsOrder) {
  exec(
      "INSERT INTO scans (id, timestamp, app_idea, chosen_languages) VALUES "
      "(1, '2025-01-01 00:00:00', 'idea', 'en'), (2, '2025-01-02 00:00:00', 'idea', 'en'),"
      "(3, '2025-01-02 00:00:00', 'idea', 'en')");
  std::vector<std::string> keywords;
  for (int k = 0; k < 15; ++k) keywords.push_back(fmt::format("kw{:02}", k));
  std::shuffle(keywords.begin(), keywords.end(), std::mt19937(7));
  const char* languages[] = {"ja", "en", "de"};
  exec("BEGIN");
  for (int scan = 1; scan <= 3; ++scan) {
    for (const auto& keyword : keywords) {
      for (const char* language : languages) {
        // Scans 2 and 3 share a timestamp and differ by 20 in every score.
        const int newer = keyword.back() % 2 ? 70 : 30;
        const int score = scan == 1 ? 50 : scan == 2 ? newer : newer - 20;
        exec(
            fmt::format("INSERT INTO keyword_results (scan_id, language, english_keyword, "
                        "translated_keyword, opportunity_score, score_label, "
                        "top_app_titles_json, store) "
                        "VALUES ({}, '{}', '{}', '{}', {}, 'l', '[]', 'App Store')",
                        scan, language, keyword, keyword, score));
      }
    }
  }
  exec("COMMIT");
  expect_all_answers_equal({}, "ties");
}

TEST_F(OnePassEquality, EmptyAndSingleResultDatabases) {
  expect_all_answers_equal({}, "empty");
  exec(
      "INSERT INTO scans (id, timestamp, app_idea, chosen_languages) "
      "VALUES (1, '2025-01-01 00:00:00', 'idea', 'en');"
      "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, "
      "opportunity_score, score_label, top_app_titles_json, store) "
      "VALUES (1, 'en', 'k', 'k', 55, 'l', '[]', 'Google Play')");
  expect_all_answers_equal({}, "one result");
}

// Stored values the application never writes. The one-pass answers must still be the
// statements' answers, errors included.
TEST_F(OnePassEquality, UnusualStoredValuesGiveTheStatementsAnswersOrErrors) {
  struct Case {
    const char* name;
    const char* rows;  // inserted after two scans and a few ordinary results
  };
  const Case cases[] = {
      {"score above 255 in a mover",
       "UPDATE keyword_results SET opportunity_score = 300 "
       "WHERE id = 1"},
      {"score above 255 in a keyword nobody moves",
       "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, "
       "opportunity_score, score_label, top_app_titles_json, store) "
       "VALUES (1, 'en', 'solo', 'solo', 999, 'l', '[]', 'Google Play')"},
      {"negative score", "UPDATE keyword_results SET opportunity_score = -5 WHERE id = 2"},
      {"fractional score", "UPDATE keyword_results SET opportunity_score = 55.5 WHERE id = 3"},
      {"text score", "UPDATE keyword_results SET opportunity_score = 'high' WHERE id = 4"},
      {"keyword that is not UTF-8",
       "UPDATE keyword_results SET translated_keyword = CAST(X'66FF6F' AS TEXT) WHERE id = 1"},
      {"language that is not UTF-8",
       "UPDATE keyword_results SET language = CAST(X'C3' AS TEXT) WHERE id = 5"},
      {"blob keyword", "UPDATE keyword_results SET translated_keyword = X'6B31' WHERE id = 2"},
      {"blob timestamp", "UPDATE scans SET timestamp = X'32303235' WHERE id = 2"},
      {"text scan id", "UPDATE keyword_results SET scan_id = 'one' WHERE id = 6"},
      {"store that is not UTF-8",
       "UPDATE keyword_results SET store = CAST(X'47FF' AS TEXT) WHERE id = 1"},
      {"blob store", "UPDATE keyword_results SET store = X'4753' WHERE id = 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(
        "DELETE FROM keyword_results; DELETE FROM scans;"
        "INSERT INTO scans (id, timestamp, app_idea, chosen_languages) VALUES "
        "(1, '2025-01-01 00:00:00', 'idea', 'en'), (2, '2025-01-02 00:00:00', 'idea', 'en');");
    for (int scan = 1; scan <= 2; ++scan) {
      for (const char* keyword : {"k1", "k2", "k3"}) {
        exec(
            fmt::format("INSERT INTO keyword_results (scan_id, language, english_keyword, "
                        "translated_keyword, opportunity_score, score_label, "
                        "top_app_titles_json, store) "
                        "VALUES ({0}, 'en', '{1}', '{1}', {2}, 'l', '[]', 'Google Play')",
                        scan, keyword, scan * 20 + static_cast<int>(keyword[1] - '0')));
      }
    }
    exec(c.rows);
    expect_all_answers_equal({}, c.name);
  }
}

}  // namespace
}  // namespace kavrel::db
