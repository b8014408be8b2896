// Trend and dashboard reads at scale: 1,000 scans in 10 projects, 1,000,000 keyword results
// and as many rank entries (1,000 per scan: 100 keywords in 5 languages and 2 stores, drawn
// from 1,000 keywords per language so that each keyword has about 200 results), and 100
// competitor apps per scan (100,000 rows; 3,000 apps, a third of them described).
//
//   bench_db_analytics                       # the figures
//   KAVREL_BENCH_PLANS=1 bench_db_analytics  # also print every statement's query plan
//   KAVREL_BENCH_KEEP=1 bench_db_analytics   # leave the database behind (path printed)
//
// The rows are written through one plain connection in one transaction (the scan engine
// writes them one by one; that is the keyword-results benchmark's business). The database
// lives in a fresh temporary folder (KAVREL_BENCH_DIR picks its parent).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/analytics_sql.h"
#include "db/database.h"
#include "support/bench_db.h"

namespace {

using kavrel::bench::check;
using kavrel::bench::kLanguageCodes;
using kavrel::bench::kStores;
using kavrel::db::Connection;
using kavrel::db::Database;

// Times the trend, dashboard and competitor reads of the database on one large set of rows with a
// known shape. The rows belong to a single shared object: its constructor creates the projects,
// then writes scans, results, rank entries and competitors through a second connection, and main
// forces this before the timed runs. The benchmarks only read from it, so their order does not
// matter and the totals they check stay fixed. Two more passes group the rows in memory for
// comparison, and the query plans can be printed from the same filled file.
constexpr int kProjects = 10;
constexpr int kScans = 1'000;
constexpr int kLanguages = kavrel::bench::kLanguageCount;
// The fill steps through the pool in tens, so 100 keywords times 10 covers exactly the pool of
// 1,000. With more than 100 here, a scan would repeat keywords.
constexpr int kKeywordsPerScanAndLanguage = 100;
constexpr int kKeywordPool = 1'000;
constexpr int kCompetitorsPerScan = 100;
constexpr int kAppPool = 3'000;

std::string keyword_text(int keyword, int language) {
  return fmt::format("keyword {} {}", keyword, kLanguageCodes[language]);
}

// The base class is constructed first, so db is usable in the constructor body. Projects go in
// before fill runs because the scans it writes refer to their ids.
struct Shared : kavrel::bench::TempDatabase {
  std::vector<std::uint64_t> projects;
  std::vector<std::uint64_t> scans;

  Shared() : TempDatabase(/*keep_when_asked=*/true) {
    for (int p = 0; p < kProjects; ++p) {
      auto id = db->create_project(fmt::format("Project {}", p), "");
      check(id.has_value(), "project");
      projects.push_back(static_cast<std::uint64_t>(*id));
    }
    fill();
  }

  void fill() {
    auto conn = Connection::open(file().string(), SQLITE_OPEN_READWRITE);
    check(conn.has_value(), "open");
    check(conn->execute_batch("PRAGMA foreign_keys=ON; BEGIN").has_value(), "begin");
    // Prepared once and run for each row. The reset after a run is needed because SQLite refuses
    // new bindings on a statement that was stepped and not reset.
    auto scan = conn->prepare(
        "INSERT INTO scans (timestamp, app_idea, chosen_languages, project_id, status) "
        "VALUES (datetime('2024-01-01', ?1), 'bench idea', 'en,de,fr,ja,pt', ?2, 'done')");
    auto result = conn->prepare(
        "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, "
        "opportunity_score, score_label, top_app_titles_json, store, avg_rating, rating_count, "
        "volume_score, difficulty_score, top_app_urls_json) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'label', '[\"A\",\"B\",\"C\"]', ?6, 4.2, 1000, 40.5, 20.0, "
        "'[\"https://a\",null,\"https://c\"]')");
    auto rank = conn->prepare(
        "INSERT INTO rank_history (keyword, language, store, position, scan_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    auto competitor = conn->prepare(
        "INSERT OR IGNORE INTO competitor_apps (scan_id, app_id, name, store, description, "
        "rating_count, store_url, language, project_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'en', ?8)");
    check(scan && result && rank && competitor, "prepare");
    for (int s = 0; s < kScans; ++s) {
      // Scans are one hour apart, so no two share a timestamp: s = 999 falls on 2024-02-11 15:00.
      // Projects take turns, which gives each of the ten exactly 100 scans.
      check(scan->bind_all(fmt::format("+{} hours", s), projects[s % kProjects]).has_value() &&
                scan->execute().has_value() && scan->reset().has_value(),
            "scan");
      // Read before the inserts below, which replace the connection's last row id; they all need
      // the id of this scan.
      const auto scan_id = static_cast<std::uint64_t>(conn->last_insert_rowid());
      scans.push_back(scan_id);
      for (int c = 0; c < kCompetitorsPerScan; ++c) {
        // The largest step, 99 x 29 = 2,871, is below the pool of 3,000, so the 100 apps of a scan
        // all differ. For s = 2 and c = 3 this is 106 + 87 = app 193.
        const int app = (s * 53 + c * 29) % kAppPool;
        // The same app under different letter cases in different scans.
        const std::string name = fmt::format("{} {}", (s + c) % 2 ? "App" : "APP", app);
        // Besides an app number divisible by three, c must be even. In scan 0, c = 0 gives app 0
        // with a description, while c = 3 gives app 87, also divisible by three, with an empty
        // one.
        const bool described = app % 3 == 0 && c % 2 == 0;
        check(competitor
                      ->bind_all(scan_id, fmt::format("com.example.app{}", app), name,
                                 kStores[app % 2], described ? "A described app." : "",
                                 app * 11 % 5000, fmt::format("https://store.example/{}", app),
                                 projects[s % kProjects])
                      .has_value() &&
                  competitor->execute().has_value() && competitor->reset().has_value(),
              "competitor");
      }
      for (int l = 0; l < kLanguages; ++l) {
        for (int k = 0; k < kKeywordsPerScanAndLanguage; ++k) {
          // Multiples of 10 leave the last digit alone, so for each language a scan takes the 100
          // keywords whose last digit is (s * 7 + l) % 10. Scans ten apart therefore hold the same
          // keywords, and since projects also repeat every ten scans, a keyword of a given
          // language stays within one project. Keyword 370 of language 0, for instance, comes up
          // in scans 0, 10, 20 and so on.
          const int keyword = (s * 37 + k * 10 + l) % kKeywordPool;
          const std::string translated = keyword_text(keyword, l);
          const std::string english = fmt::format("keyword {}", keyword);
          for (int st = 0; st < 2; ++st) {
            // Lies between 0 and 100. Keyword 0 in scan 10 gets 130 % 101 = 29 in the first store
            // and 135 % 101 = 34 in the second.
            const int score = (keyword * 7 + s * 13 + st * 5) % 101;
            check(result->bind_all(scan_id, kLanguageCodes[l], english, translated, score,
                                   kStores[st])
                          .has_value() &&
                      result->execute().has_value() && result->reset().has_value(),
                  "result");
            // Each result gets one rank entry with the score as its position, so both tables end
            // with the same number of rows.
            check(rank->bind_all(translated, kLanguageCodes[l], kStores[st], score, scan_id)
                          .has_value() &&
                      rank->execute().has_value() && rank->reset().has_value(),
                  "rank");
          }
        }
      }
    }
    check(conn->execute_batch("COMMIT").has_value(), "commit");
  }
};

Shared& shared() {
  static Shared s;
  return s;
}

// A keyword that some scans scored: keyword 0 of the first language.
const std::string& sample_keyword() {
  // Last digit 0 in language 0 means the scans with s divisible by 10: 100 scans and, over both
  // stores, 200 results.
  static const std::string k = keyword_text(0, 0);
  return k;
}

// A failed read aborts, so an error is never timed as a fast answer; most of the reads below do
// the same. The counter shows the size from the last pass, which stands for all of them because
// nothing changes the rows in between.
void BM_RankHistoryOfOneKeyword(benchmark::State& state) {
  Database& db = *shared().db;
  std::size_t points = 0;
  for (auto _ : state) {
    auto history = db.get_rank_history(sample_keyword(), "en", "Google Play");
    if (!history) std::abort();
    points = history->size();
    benchmark::DoNotOptimize(history);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_RankHistoryOfOneKeyword)->Unit(benchmark::kMicrosecond);

void BM_RankChangesOfOneScan(benchmark::State& state) {
  Database& db = *shared().db;
  // Scan 500 has something to be compared with: scan 490, of the same project, holds the same
  // keywords with different scores.
  const auto scan = shared().scans[kScans / 2];
  std::size_t changes = 0;
  for (auto _ : state) {
    auto list = db.get_rank_changes_for_scan_detailed(scan);
    if (!list) std::abort();
    changes = list->size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_RankChangesOfOneScan)->Unit(benchmark::kMillisecond);

void BM_KeywordTrend(benchmark::State& state) {
  Database& db = *shared().db;
  std::size_t points = 0;
  for (auto _ : state) {
    auto trend = db.get_keyword_trend(sample_keyword(), "en");
    if (!trend) std::abort();
    points = trend->size();
    benchmark::DoNotOptimize(trend);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_KeywordTrend)->Unit(benchmark::kMicrosecond);

void BM_TopMoversAll(benchmark::State& state) {
  Database& db = *shared().db;
  for (auto _ : state) {
    auto movers = db.get_top_movers(200, std::nullopt);
    if (!movers) std::abort();
    benchmark::DoNotOptimize(movers);
  }
}
BENCHMARK(BM_TopMoversAll)->Unit(benchmark::kMillisecond);

void BM_TopMoversOfProject(benchmark::State& state) {
  Database& db = *shared().db;
  for (auto _ : state) {
    auto movers = db.get_top_movers(20, shared().projects[3]);
    if (!movers) std::abort();
    benchmark::DoNotOptimize(movers);
  }
}
BENCHMARK(BM_TopMoversOfProject)->Unit(benchmark::kMillisecond);

void BM_AnalyticsAll(benchmark::State& state) {
  Database& db = *shared().db;
  for (auto _ : state) {
    auto figures = db.get_analytics(std::nullopt, std::nullopt);
    // Failure is tested first, since a total exists only in a successful answer. The total is
    // 1,000 scans x 5 languages x 100 keywords x 2 stores; as a literal, it must be changed along
    // with the constants of the fill.
    if (!figures || figures->total_keywords != 1'000'000) std::abort();
    benchmark::DoNotOptimize(figures);
  }
}
BENCHMARK(BM_AnalyticsAll)->Unit(benchmark::kMillisecond);

void BM_AnalyticsAllOneLanguage(benchmark::State& state) {
  Database& db = *shared().db;
  for (auto _ : state) {
    auto figures = db.get_analytics(std::nullopt, "de");
    if (!figures) std::abort();
    benchmark::DoNotOptimize(figures);
  }
}
BENCHMARK(BM_AnalyticsAllOneLanguage)->Unit(benchmark::kMillisecond);

void BM_AnalyticsOfProject(benchmark::State& state) {
  Database& db = *shared().db;
  for (auto _ : state) {
    auto figures = db.get_analytics(shared().projects[3], std::nullopt);
    if (!figures || figures->total_keywords != 100'000) std::abort();
    benchmark::DoNotOptimize(figures);
  }
}
BENCHMARK(BM_AnalyticsOfProject)->Unit(benchmark::kMillisecond);

void BM_AnalyticsOfProjectAndLanguage(benchmark::State& state) {
  Database& db = *shared().db;
  for (auto _ : state) {
    auto figures = db.get_analytics(shared().projects[3], "de");
    if (!figures) std::abort();
    benchmark::DoNotOptimize(figures);
  }
}
BENCHMARK(BM_AnalyticsOfProjectAndLanguage)->Unit(benchmark::kMillisecond);

void BM_KeywordGapsOfProject(benchmark::State& state) {
  Database& db = *shared().db;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto gaps = db.get_keyword_gaps(shared().projects[3], "Google Play", "en");
    if (!gaps) std::abort();
    rows = gaps->size();
    benchmark::DoNotOptimize(gaps);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_KeywordGapsOfProject)->Unit(benchmark::kMillisecond);

void BM_ProjectKeywords(benchmark::State& state) {
  Database& db = *shared().db;
  for (auto _ : state) {
    auto keywords = db.get_project_keywords(shared().projects[3], "Google Play", "en", 20);
    auto scored =
        db.get_project_keywords_with_scores(shared().projects[3], "Google Play", "en", 50);
    if (!keywords || !scored) std::abort();
    benchmark::DoNotOptimize(keywords);
    benchmark::DoNotOptimize(scored);
  }
}
BENCHMARK(BM_ProjectKeywords)->Unit(benchmark::kMillisecond);

void BM_ProjectCompetitors(benchmark::State& state) {
  Database& db = *shared().db;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = db.get_project_competitors(shared().projects[3]);
    if (!list) std::abort();
    rows = list->size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["entries"] = static_cast<double>(rows);
}
BENCHMARK(BM_ProjectCompetitors)->Unit(benchmark::kMillisecond);

void BM_CompetitorsWithoutDescription(benchmark::State& state) {
  Database& db = *shared().db;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = db.get_competitors_without_description(shared().projects[3]);
    if (!list) std::abort();
    rows = list->size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["stubs"] = static_cast<double>(rows);
}
BENCHMARK(BM_CompetitorsWithoutDescription)->Unit(benchmark::kMillisecond);

void BM_CompetitorFreshness(benchmark::State& state) {
  Database& db = *shared().db;
  int i = 0;
  for (auto _ : state) {
    // 7 and 3,000 share no factor, so the walk 0, 7, 14 ... 2,996, 3 reaches all apps before one
    // repeats. The store is picked by app % 2 as in the fill, or the lookups would ask for pairs
    // never written.
    const int app = (i++ * 7) % kAppPool;
    benchmark::DoNotOptimize(
        db.is_competitor_fresh(fmt::format("com.example.app{}", app), kStores[app % 2], 7));
  }
}
BENCHMARK(BM_CompetitorFreshness)->Unit(benchmark::kMicrosecond);

// For comparison only: the cost of one plain pass over every result (joined with its scan)
// with the grouping done in memory, without the checks and tie rules of the passes that
// get_top_movers and get_analytics run over all scans. The top-movers pass keeps the two
// newest results of each keyword and language; the dashboard pass counts what
// get_analytics counts.
void BM_OnePassTopMoversInMemory(benchmark::State& state) {
  auto conn = Connection::open(shared().file().string(), SQLITE_OPEN_READWRITE);
  check(conn.has_value(), "open for one pass");
  // A score of -1 marks an empty slot, which works because stored scores start at 0. Slot 1 is the
  // newest result so far, slot 2 the runner-up.
  struct Newest {
    std::string ts1, ts2;
    int score1 = -1, score2 = -1;
  };
  for (auto _ : state) {
    std::unordered_map<std::string, Newest> newest;
    auto stmt = conn->prepare(
        "SELECT kr.translated_keyword, kr.language, kr.opportunity_score, s.timestamp "
        "FROM keyword_results kr JOIN scans s ON s.id = kr.scan_id");
    check(stmt.has_value(), "prepare one pass");
    std::string key;
    while (*stmt->step()) {
      auto row = stmt->row();
      key.assign(row.raw_text(0));
      // The zero byte keeps the two parts apart; without it "ab" with "c" and "a" with "bc" would
      // share a key.
      key += '\0';
      key += row.raw_text(1);
      const auto ts = row.raw_text(3);
      const int score = static_cast<int>(row.raw_int(2));
      Newest& n = newest[key];
      // The timestamps run from year to second at fixed width, so comparing them as text orders
      // them by time. The old newest has to move to slot 2 before slot 1 is overwritten.
      if (n.score1 < 0 || ts > n.ts1) {
        n.ts2 = std::move(n.ts1);
        n.score2 = n.score1;
        n.ts1.assign(ts);
        n.score1 = score;
      } else if (n.score2 < 0 || ts > n.ts2) {
        // Ties with slot 1 end up here. For keyword 0 of language 0, read in insertion order, scan
        // 0 fills the slots with 0 and 5; scan 10 turns them into 29 and 0, and its second store
        // then replaces that 0 with 34.
        n.ts2.assign(ts);
        n.score2 = score;
      }
    }
    benchmark::DoNotOptimize(newest);
  }
}
BENCHMARK(BM_OnePassTopMoversInMemory)->Unit(benchmark::kMillisecond);

void BM_OnePassAnalyticsInMemory(benchmark::State& state) {
  auto conn = Connection::open(shared().file().string(), SQLITE_OPEN_READWRITE);
  check(conn.has_value(), "open for one pass");
  for (auto _ : state) {
    // Holds sum and count, enough for an average. Grouping by text alone still separates the
    // languages here, because the fill ends each text with the language code.
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> keywords;
    std::unordered_map<std::string, std::int64_t> languages;
    std::int64_t bands[3] = {};
    auto stmt = conn->prepare(
        "SELECT kr.translated_keyword, kr.language, kr.opportunity_score "
        "FROM keyword_results kr JOIN scans s ON kr.scan_id = s.id");
    check(stmt.has_value(), "prepare one pass");
    while (*stmt->step()) {
      auto row = stmt->row();
      const std::int64_t score = row.raw_int(2);
      auto& k = keywords[std::string(row.raw_text(0))];
      k.first += score;
      ++k.second;
      ++languages[std::string(row.raw_text(1))];
      // A score of 70 counts in band 0, 69 in band 1 and 39 in band 2.
      ++bands[score >= 70 ? 0 : score >= 40 ? 1 : 2];
    }
    benchmark::DoNotOptimize(keywords);
    benchmark::DoNotOptimize(languages);
  }
}
BENCHMARK(BM_OnePassAnalyticsInMemory)->Unit(benchmark::kMillisecond);

// EXPLAIN QUERY PLAN describes the statement without running it, so its parameters can stay
// unbound. A statement that fails to prepare is reported on stderr and the caller goes on to the
// next.
void print_plan(Connection& conn, const std::string& name, const std::string& sql) {
  auto stmt = conn.prepare("EXPLAIN QUERY PLAN " + sql);
  if (!stmt) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), stmt.error().message.c_str());
    return;
  }
  std::printf("-- %s\n", name.c_str());
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) break;
    auto row = stmt->row();
    auto detail = row.get<std::string>(3);
    std::printf("   %s\n", detail ? detail->c_str() : "?");
  }
}

void print_plans() {
  namespace sql = kavrel::db::internal::sql;
  // Calling shared() here triggers the fill if it has not happened yet. The statement texts come
  // from db/analytics_sql.h instead of being copied, so a change there shows up in the plans.
  auto conn = Connection::open(shared().file().string(), SQLITE_OPEN_READWRITE);
  check(conn.has_value(), "open for plans");
  print_plan(*conn, "rank history", std::string(sql::kRankHistory));
  print_plan(*conn, "rank changes", std::string(sql::kRankChanges));
  print_plan(*conn, "keyword trend", std::string(sql::kKeywordTrend));
  print_plan(*conn, "top movers (statement used only when the one pass declines)",
             sql::top_movers(false));
  print_plan(*conn, "top movers of a project", sql::top_movers(true));
  print_plan(*conn, "one pass: scan times", std::string(sql::kScanTimes));
  print_plan(*conn, "one pass: results in row order", std::string(sql::kResultsInRowOrder));
  print_plan(*conn, "one pass: results of a language", std::string(sql::kResultsOfLanguage));
  for (auto [project, language] :
       {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
    const auto a = sql::analytics(project, language);
    const std::string tag = fmt::format("analytics (project {}, language {}): ", project, language);
    print_plan(*conn, tag + "total_scans", a.total_scans);
    print_plan(*conn, tag + "total_keywords", a.total_keywords);
    print_plan(*conn, tag + "avg_score", a.avg_score);
    print_plan(*conn, tag + "top_keywords", a.top_keywords);
    print_plan(*conn, tag + "language_dist", a.language_dist);
    print_plan(*conn, tag + "score_high", a.score_high);
  }
  print_plan(*conn, "project keywords", std::string(sql::kProjectKeywordsOfLanguage));
  print_plan(*conn, "project keywords with scores", std::string(sql::kProjectKeywordsWithScores));
  print_plan(*conn, "keyword gaps", std::string(sql::kKeywordGaps));
  print_plan(*conn, "project competitors", std::string(sql::kProjectCompetitors));
  print_plan(*conn, "competitor freshness", std::string(sql::kCompetitorFresh));
  print_plan(*conn, "competitors without description",
             std::string(sql::kCompetitorsWithoutDescription));
  print_plan(*conn, "newest competitor keyword scan",
             std::string(sql::kLatestCompetitorKeywordScan));
  print_plan(*conn, "competitor keywords of a scan", std::string(sql::kCompetitorKeywordsOfScan));
  std::fflush(stdout);
}

}  // namespace

// Arguments are checked first, so a mistyped flag ends the program before the long fill.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* plans = std::getenv("KAVREL_BENCH_PLANS");
  if (plans && *plans && std::string(plans) != "0") print_plans();
  // Fills the database, unless print_plans already did, before any benchmark function is entered.
  // Runs whose filter selects nothing pay for it too.
  shared();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
