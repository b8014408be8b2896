// Keyword results at scale: 100,000 results saved across 200 scans in 5 languages (each
// save its own statement and commit, as the scan engine does it), then the reads the
// window and the command line make of them, and the search-cache lookup.
//
//   bench_db_keyword_results --benchmark_min_time=2s
//
// The database lives in a fresh temporary folder (KAVREL_BENCH_DIR picks its parent).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/bench_db.h"

namespace {

using kavrel::bench::kLanguageCodes;
using kavrel::bench::kStores;
using kavrel::db::Database;
using kavrel::db::KeywordResult;

// Times saving keyword results one by one, then reading them back as history, scan results and
// cached searches. All benchmarks share one database, which is filled once: by the save benchmark
// if that runs first, otherwise by the first read benchmark that asks for it. The values are
// computed from loop indices, so the reads can work out which keys exist.
constexpr int kScans = 200;
constexpr int kLanguages = kavrel::bench::kLanguageCount;
constexpr int kKeywordsPerLanguage = 50;  // two stores each: 200 x 5 x 50 x 2 = 100,000
constexpr int kCacheEntries = 10'000;

KeywordResult make_result(int keyword, int language, int store) {
  KeywordResult r;
  r.language = kLanguageCodes[language];
  r.english_keyword = "keyword " + std::to_string(keyword);
  r.translated_keyword = r.english_keyword + " " + r.language;
  // Stays between 0 and 100, so it fits the byte, and does not depend on the store. In language 0,
  // keyword 2 gets 74 and a HIGH label, keyword 1 gets 37 and a LOW one.
  r.opportunity_score = static_cast<std::uint8_t>((keyword * 37 + language * 11) % 101);
  r.score_label = r.opportunity_score >= 70   ? "HIGH opportunity"
                  : r.opportunity_score >= 40 ? "MEDIUM opportunity"
                                              : "LOW opportunity";
  for (int i = 0; i < 10; ++i) r.top_app_titles.push_back("Top app " + std::to_string(i));
  r.top_app_urls.emplace();
  for (int i = 0; i < 10; ++i) {
    r.top_app_urls->push_back("https://store.example/app/" + std::to_string(i));
  }
  r.store = kStores[store];
  r.avg_rating = 4.25;
  r.rating_count = 12'345;
  r.download_count = "1M+";
  r.developer = "Developer";
  r.category = "Productivity";
  r.volume_score = 42.5;
  r.difficulty_score = 17.0;
  return r;
}

struct Shared : kavrel::bench::TempDatabase {
  std::vector<std::uint64_t> scans;
  // Set at the very end of fill, and tells ready and the save benchmark whether the rows are
  // already there.
  bool filled = false;

  // Saves every result through the handle; returns how many were saved.
  std::int64_t fill() {
    std::int64_t saved = 0;
    for (int s = 0; s < kScans; ++s) {
      auto scan = db->create_scan("bench idea " + std::to_string(s), {"en", "de", "fr", "ja", "pt"},
                                  std::nullopt);
      if (!scan) std::abort();
      scans.push_back(static_cast<std::uint64_t>(*scan));
      for (int l = 0; l < kLanguages; ++l) {
        for (int k = 0; k < kKeywordsPerLanguage; ++k) {
          for (int st = 0; st < 2; ++st) {
            if (!db->save_keyword_result(scans.back(), make_result(k, l, st))) std::abort();
            ++saved;
          }
        }
      }
    }
    // Language and store follow from i alone, and BM_CacheLookupHit repeats the same rule to
    // rebuild the keys.
    for (int i = 0; i < kCacheEntries; ++i) {
      const std::string text = kavrel::db::cached_search_to_json(
          {"A", "B", "C"}, std::vector<kavrel::store::AppMetadata>(3));
      if (!db->set_cached_scrape("keyword " + std::to_string(i), kLanguageCodes[i % kLanguages],
                                 kStores[i % 2], text)) {
        std::abort();
      }
    }
    filled = true;
    return saved;
  }

  Database& ready() {
    if (!filled) fill();
    return *db;
  }
};

Shared& shared() {
  static Shared s;
  return s;
}

// The fill can be measured just once per process, hence the single iteration below; if the rows
// already exist, the benchmark is skipped with an error instead of adding them twice. The time
// also covers creating the scans and cache entries, while the item count covers the results alone.
void BM_SaveKeywordResults(benchmark::State& state) {
  std::int64_t saved = 0;
  for (auto _ : state) {
    if (shared().filled) {
      state.SkipWithError("already filled");
      break;
    }
    saved = shared().fill();
  }
  state.SetItemsProcessed(saved);
  state.counters["results"] = static_cast<double>(saved);
}
BENCHMARK(BM_SaveKeywordResults)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_GetScanHistory(benchmark::State& state) {
  Database& db = shared().ready();
  std::size_t scans = 0;
  for (auto _ : state) {
    auto history = db.get_scan_history(std::nullopt);
    if (!history) std::abort();
    scans = history->size();
    benchmark::DoNotOptimize(history);
  }
  state.counters["scans"] = static_cast<double>(scans);
}
BENCHMARK(BM_GetScanHistory)->Unit(benchmark::kMillisecond);

void BM_GetScanHistoryOfProject(benchmark::State& state) {
  Database& db = shared().ready();
  for (auto _ : state) {
    auto history = db.get_scan_history(kavrel::db::kDefaultProjectId);
    if (!history) std::abort();
    benchmark::DoNotOptimize(history);
  }
}
BENCHMARK(BM_GetScanHistoryOfProject)->Unit(benchmark::kMillisecond);

void BM_GetScanResults(benchmark::State& state) {
  Database& db = shared().ready();
  const auto& scans = shared().scans;
  std::size_t i = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    // Moves on to another scan in each pass. All scans hold 5 x 50 x 2 = 500 results, so
    // multiplying the last size by the number of passes gives the right item count.
    auto results = db.get_scan_results(scans[i++ % scans.size()]);
    if (!results) std::abort();
    rows = results->size();
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.counters["rows_per_scan"] = static_cast<double>(rows);
}
BENCHMARK(BM_GetScanResults)->Unit(benchmark::kMicrosecond);

void BM_CacheLookupHit(benchmark::State& state) {
  Database& db = shared().ready();
  int i = 0;
  for (auto _ : state) {
    // For k = 7 the entry was stored under language index 2 and store index 1.
    const int k = i++ % kCacheEntries;
    auto hit = db.get_cached_scrape("keyword " + std::to_string(k), kLanguageCodes[k % kLanguages],
                                    kStores[k % 2], 24);
    // The first test catches a failed read, the second a missing entry. Decoding the JSON
    // afterwards is part of the measured time.
    if (!hit || !*hit) std::abort();
    auto outcome = kavrel::db::cached_search_from_json(**hit);
    benchmark::DoNotOptimize(outcome);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheLookupHit)->Unit(benchmark::kMicrosecond);

void BM_CacheLookupMiss(benchmark::State& state) {
  Database& db = shared().ready();
  for (auto _ : state) {
    // The fill writes keys of the form "keyword N", so this text cannot match. The read must
    // succeed and come back empty; a hit aborts.
    auto miss = db.get_cached_scrape("never searched", "en", "Google Play", 24);
    if (!miss || *miss) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheLookupMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
