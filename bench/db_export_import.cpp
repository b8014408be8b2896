// The backup at scale: a database of 500 scans with 100,000 keyword results (and a few
// hundred favourites) exported as one document, and that document imported into a fresh
// database and back into the one it came from (where everything is skipped).
//
//   bench_db_export_import --benchmark_min_time=2s
//
// The same through the window's command dispatcher (cmd_export_all_data, cmd_import_data:
// the document travels as one JSON string each way), and cmd_get_scan_history over 1,000
// scans.
//
// The databases live in fresh temporary folders (KAVREL_BENCH_DIR picks their parent).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "commands/commands.h"
#include "db/database.h"
#include "json/json.h"
#include "platform/fake_shell.h"
#include "support/bench_db.h"

namespace {

using kavrel::bench::check;
using kavrel::bench::kLanguageCodes;
using kavrel::bench::kStores;
using kavrel::bench::TempDatabase;
using kavrel::db::Connection;
using kavrel::db::Database;

// Times exporting a filled database to one document and importing that document, first by direct
// calls on the database and then through the command dispatcher behind a fake window shell. One
// shared source is filled and exported on first use, and its document is the input of the import
// benchmarks. Imports into a fresh database build and drop their target with the timer paused, and
// the results are checked against the constants below. The scan history command is timed on a
// separate database that each run fills for itself.
constexpr int kScans = 500;
constexpr int kResultsPerScan = 200;  // 500 x 200 = 100,000
constexpr int kFavorites = 300;
// Fills the rows through a second connection in one transaction: building the source is
// not what is measured.
void fill(const std::filesystem::path& dir) {
  auto conn = Connection::open((dir / "kavrel.db").string(), SQLITE_OPEN_READWRITE);
  check(conn.has_value());
  check(conn->execute_batch("BEGIN").has_value());
  // The scans below are written with project_id 1, so that row is created here with a fixed id.
  check(conn->execute("INSERT INTO projects (id, name) VALUES (1, 'Default')").has_value());
  auto scan = conn->prepare(
      "INSERT INTO scans (timestamp, app_idea, chosen_languages, error_count, project_id) "
      "VALUES (datetime('2025-01-01', '+' || ?1 || ' minutes'), ?2, 'en,de,fr,ja,pt', 0, 1)");
  auto result = conn->prepare(
      "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, "
      "opportunity_score, score_label, top_app_titles_json, store, avg_rating, rating_count, "
      "download_count, developer, category, volume_score, difficulty_score, top_app_urls_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  check(scan && result);
  const std::string titles =
      R"(["Top app 0","Top app 1","Top app 2","Top app 3","Top app 4","Top app 5",)"
      R"("Top app 6","Top app 7","Top app 8","Top app 9"])";
  for (int s = 0; s < kScans; ++s) {
    // Resetting first does nothing on the first round and afterwards makes the statement ready for
    // new bindings. The chain stops at the first step that fails, and check then sees false.
    check(scan->reset() && scan->bind_all(s, "bench idea " + std::to_string(s)) && scan->execute());
    const std::int64_t scan_id = conn->last_insert_rowid();
    for (int k = 0; k < kResultsPerScan; ++k) {
      // Ten consecutive values of k share a keyword and run through five languages with two stores
      // each, so a scan has 20 keywords and no repeated combination. For k = 37 this gives keyword
      // 3, language index 18 % 5 = 3 and store index 1.
      const std::string keyword = "keyword " + std::to_string(k / 10);
      const std::string language = kLanguageCodes[(k / 2) % 5];
      const int score = (k * 37 + s * 11) % 101;
      check(result->reset() &&
            result->bind_all(scan_id, language, keyword, keyword + " " + language, score,
                             score >= 70 ? "HIGH opportunity" : "MEDIUM opportunity", titles,
                             kStores[k % 2], 4.25, 12'345, "1M+", "Developer", "Productivity", 42.5,
                             17.0, "[]") &&
            result->execute());
    }
  }
  // Each favourite has its own keyword, so an import into an empty database can be expected to
  // count all 300.
  for (int f = 0; f < kFavorites; ++f) {
    check(conn->execute("INSERT INTO favorites (keyword, language, score, score_label, store, "
                        "notes) VALUES (?1, 'en', 80, 'HIGH', 'App Store', '')",
                        "favourite " + std::to_string(f))
              .has_value());
  }
  check(conn->execute_batch("COMMIT").has_value());
}

// The export has to follow the fill, as the document is a snapshot of the filled source. It is
// made once and then reused, so the import benchmarks all read the same text.
struct Shared {
  TempDatabase source;
  std::string document;

  Shared() {
    fill(source.dir);
    auto text = source.db->export_all_data();
    check(text.has_value());
    document = std::move(*text);
  }
};

Shared& shared() {
  static Shared s;
  return s;
}

void BM_ExportAllData(benchmark::State& state) {
  Database& db = *shared().source.db;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = db.export_all_data();
    check(text.has_value());
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["results"] = kScans * kResultsPerScan;
}
BENCHMARK(BM_ExportAllData)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only import_data is on the clock. The inner block makes the target's destructor run while the
// timer is still paused; without it, cleaning up would be timed. The timer must be running again
// when the pass ends, hence the last ResumeTiming.
void BM_ImportIntoFreshDatabase(benchmark::State& state) {
  const std::string& document = shared().document;
  kavrel::db::ImportCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    {
      TempDatabase target;
      state.ResumeTiming();
      auto imported = target.db->import_data(document);
      state.PauseTiming();
      check(imported.has_value());
      counts = *imported;
    }
    state.ResumeTiming();
  }
  // Checks the counts of the last pass, so a document that lost rows on the way cannot yield a
  // figure.
  check(counts.scans == kScans && counts.keyword_results == kScans * kResultsPerScan &&
        counts.favorites == kFavorites);
  state.counters["results"] = counts.keyword_results;
}
BENCHMARK(BM_ImportIntoFreshDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportIntoSameDatabase(benchmark::State& state) {
  Shared& s = shared();
  for (auto _ : state) {
    auto imported = s.source.db->import_data(s.document);
    // An ImportCounts with its default values means that nothing was added. This is checked in
    // each pass because the source is shared: added rows would make later passes and the other
    // benchmarks work on more data.
    check(imported.has_value() && *imported == kavrel::db::ImportCounts{});
  }
}
BENCHMARK(BM_ImportIntoSameDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window shell whose command handler is the dispatcher, over a second connection to the
// database file in `dir`.
std::unique_ptr<kavrel::platform::FakeShell> command_shell(const std::filesystem::path& dir) {
  auto db = Database::init(dir);
  check(db.has_value(), "open the database for the dispatcher");
  kavrel::platform::ShellConfig config;
  config.on_command = kavrel::commands::dispatch_command;
  // The database is handed to the state before config is moved into the shell. The shell thus
  // brings its own handle, separate from the one in TempDatabase.
  config.state->manage(std::make_shared<Database>(std::move(*db)));
  return std::make_unique<kavrel::platform::FakeShell>(std::move(config), dir);
}

// What the front end sends to import the document: {"jsonData": "<the document>"}.
const std::string& import_args() {
  // The document becomes a string inside JSON, so its quotes are escaped and the request is larger
  // than the document itself. It is built once, before the timed loops that use it.
  static const std::string args =
      kavrel::json::to_compact(kavrel::json::Json{{"jsonData", shared().document}});
  return args;
}

void BM_CmdExportAllData(benchmark::State& state) {
  auto shell = command_shell(shared().source.dir);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = shell->call("cmd_export_all_data", "{}");
    check(answer.ok, "cmd_export_all_data");
    bytes = answer.text.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_CmdExportAllData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CmdImportDataIntoFreshDatabase(benchmark::State& state) {
  const std::string& args = import_args();
  // The reply is itself a JSON string, so the expected text is quoted too: "Imported 500 scans,
  // 100000 keyword results, 300 favorites".
  const std::string expected = kavrel::json::quote(
      "Imported " + std::to_string(kScans) + " scans, " + std::to_string(kScans * kResultsPerScan) +
      " keyword results, " + std::to_string(kFavorites) + " favorites");
  for (auto _ : state) {
    state.PauseTiming();
    {
      TempDatabase target;
      // Declared after target, so it is destroyed first and lets go of its database before the
      // target does.
      auto shell = command_shell(target.dir);
      state.ResumeTiming();
      auto answer = shell->call("cmd_import_data", args);
      state.PauseTiming();
      check(answer.ok && answer.text == expected, "cmd_import_data");
    }
    state.ResumeTiming();
  }
  state.counters["request_MB"] = static_cast<double>(args.size()) / 1e6;
}
BENCHMARK(BM_CmdImportDataIntoFreshDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 scans with 10 or 100 results each: the history counts each scan's keyword pairs.
constexpr int kHistoryScans = 1000;

// Writes the same text as English and translated keyword by using ?3 twice. For k = 7 that is
// keyword 3, language index 2 and store index 1. The two results that share a keyword differ in
// language, so 10 results make 10 distinct keyword and language pairs.
void fill_history(const std::filesystem::path& dir, int results_per_scan) {
  auto conn = Connection::open((dir / "kavrel.db").string(), SQLITE_OPEN_READWRITE);
  check(conn.has_value());
  check(conn->execute_batch("BEGIN").has_value());
  check(conn->execute("INSERT INTO projects (id, name) VALUES (1, 'Default')").has_value());
  auto scan = conn->prepare(
      "INSERT INTO scans (timestamp, app_idea, chosen_languages, error_count, project_id, status) "
      "VALUES (datetime('2025-01-01', '+' || ?1 || ' minutes'), ?2, 'en,de,fr,ja,pt', 0, 1, "
      "'done')");
  auto result = conn->prepare(
      "INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword, "
      "opportunity_score, score_label, top_app_titles_json, store) "
      "VALUES (?1, ?2, ?3, ?3, ?4, 'MEDIUM opportunity', '[]', ?5)");
  check(scan && result);
  for (int s = 0; s < kHistoryScans; ++s) {
    check(scan->reset() && scan->bind_all(s, "history idea " + std::to_string(s)) &&
          scan->execute());
    const std::int64_t scan_id = conn->last_insert_rowid();
    for (int k = 0; k < results_per_scan; ++k) {
      check(result->reset() &&
            result->bind_all(scan_id, kLanguageCodes[k % 5], "keyword " + std::to_string(k / 2),
                             (k * 37 + s) % 101, kStores[k % 2]) &&
            result->execute());
    }
  }
  check(conn->execute_batch("COMMIT").has_value());
}

// The library may call this function several times while it settles on a number of passes. Each
// call fills a new database, outside the timed loop.
void BM_CmdGetScanHistory(benchmark::State& state) {
  const int results_per_scan = static_cast<int>(state.range(0));
  TempDatabase history(/*keep_when_asked=*/true);
  fill_history(history.dir, results_per_scan);
  auto shell = command_shell(history.dir);
  std::size_t scans = 0;
  for (auto _ : state) {
    auto answer = shell->call("cmd_get_scan_history", "{}");
    check(answer.ok, "cmd_get_scan_history");
    // Holds the length of the reply in bytes, which becomes reply_KB below; the scans counter
    // comes from the constant.
    scans = answer.text.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["reply_KB"] = static_cast<double>(scans) / 1e3;
  state.counters["scans"] = kHistoryScans;
  state.counters["results"] = kHistoryScans * results_per_scan;
}
BENCHMARK(BM_CmdGetScanHistory)
    ->ArgName("results_per_scan")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
