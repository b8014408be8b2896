// The run of one scan: start messages, the AI endpoint check, the cookie stage, the scan
// row, the five steps with their cancellation points, and the endings.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/ai.h"
#include "db/database.h"
#include "logging/log.h"
#include "scan_engine/progress.h"
#include "scan_engine/scan_claim.h"
#include "scan_engine/steps.h"

namespace kavrel::scan_engine {
namespace {

// ["en", "de"]
std::string language_list(const std::vector<std::string>& languages) {
  std::string out = "[";
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += languages[i];
    out += '"';
  }
  out += ']';
  return out;
}

// "1 store lookup failed", "3 store lookups failed"
std::string counted(std::uint32_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Fills the run's Google Play cookie cache through the browser unless it already holds
// cookies. The run goes on without cookies when that fails.
void cookie_stage(Run& run) {
  if (run.readers.gp_cookies_cached()) return;
  run.emit("cookies", "Bootstrapping Google Play cookies via Chrome...",
           progress::kCookieBootstrap);
  // The returned header is not needed: the bootstrap has filled the cache that every later
  // Google Play request reads.
  auto cookies = run.readers.bootstrap_gp_cookies(run.request.chrome_path,
                                                  run.request.headless.value_or(true));
  if (cookies) {
    run.emit("cookies", "GP cookies ready", progress::kCookiesDone);
  } else {
    LOG_WARN(kLogTarget, fmt::format("Cookie bootstrap failed (will use cookieless requests): {}",
                                     cookies.error()));
    run.emit("cookies", "Cookie bootstrap failed — continuing without cookies",
             progress::kCookiesDone);
  }
}

void emit_failure_summary(Run& run) {
  if (run.failures.total() != 0) run.emit("error", run.failures.summary(), progress::kErrorSummary);
}

// A stop request at points B, C and D: the row keeps what was found ("done" with results,
// "error" without) and is marked as stopped, so that a history read later still tells it
// from a finished or failed scan; nothing more is written or emitted.
ScanResult cancellation_ending(Run& run) {
  (void)run.db.close_stopped_scan(run.row_id(), run.results.empty() ? "error" : "done");
  return ScanOutcome{run.scan_id, std::move(run.results)};
}

// Step 1 left nothing to search because brainstorming failed: searching nothing and
// reporting an empty success would hide the AI failure, so the scan ends here with it. The
// row goes, as for any scan without results.
ScanResult no_keywords_ending(Run& run) {
  (void)run.db.delete_scan(run.row_id());
  emit_failure_summary(run);
  const FailureTally& failures = run.failures;
  return std::unexpected(
      fmt::format("Brainstorming failed for {}; the scan has no keywords to search. Last error: {}",
                  fmt::join(failures.brainstorms, ", "), failures.last_brainstorm_error));
}

ScanResult normal_ending(Run& run) {
  std::int64_t scan_id = run.scan_id;
  if (!run.results.empty()) {
    if (auto updated = run.db.update_scan_status(run.row_id(), "done"); !updated)
      LOG_WARN(kLogTarget, fmt::format("Status update failed: {}", updated.error().message));
  } else {
    (void)run.db.delete_scan(run.row_id());
    scan_id = 0;
  }
  emit_failure_summary(run);

  // Nothing was found because no store search got through (no network, blocked by the
  // stores): a failure, not an empty success.
  if (run.results.empty() && run.step2_report.all_failed()) {
    const SearchReport& report = run.step2_report;
    return std::unexpected(
        fmt::format("All {} store searches failed; the scan has no results. Last error: {}",
                    report.planned, report.last_error));
  }

  const std::size_t keywords = run.combined_keywords.size();
  const std::size_t seeds = run.seed_keywords.size();
  run.emit("done",
           fmt::format("Scan complete! {} results from {} keywords ({} seed + {} from "
                       "competitors) x {} languages.",
                       run.results.size(), keywords, seeds, keywords > seeds ? keywords - seeds : 0,
                       run.request.languages.size()),
           progress::kDone);
  return ScanOutcome{scan_id, std::move(run.results)};
}

}  // namespace

std::uint32_t FailureTally::total() const {
  return store_lookups + static_cast<std::uint32_t>(brainstorms.size()) + (extraction ? 1 : 0) +
         (review_analysis ? 1 : 0);
}

std::string FailureTally::summary() const {
  const std::uint32_t n = total();
  if (n == store_lookups) return fmt::format("{} search errors (some store lookups failed)", n);
  std::vector<std::string> kinds;
  if (store_lookups != 0)
    kinds.push_back(counted(store_lookups, "store lookup failed", "store lookups failed"));
  if (!brainstorms.empty())
    kinds.push_back(fmt::format("brainstorm failed for {}", fmt::join(brainstorms, ", ")));
  if (extraction) kinds.push_back("keyword extraction from competitors failed");
  if (review_analysis) kinds.push_back("review analysis failed");
  return fmt::format("{} ({})", counted(n, "error", "errors"), fmt::join(kinds, ", "));
}

Run::Run(const ScanRequest& request, db::Database& db, ScanListener& listener,
         const ScanSeams& seams)
    : request(request),
      db(db),
      listener(listener),
      sleeper(seams.sleeper != nullptr ? *seams.sleeper : runtime::default_sleeper()),
      rng(seams.rng != nullptr ? *seams.rng : runtime::default_rng()),
      cookies(seams.cookies != nullptr ? *seams.cookies : own_cookies),
      readers(with_real_readers(seams.readers, sleeper, rng, cookies)) {}

std::vector<std::string> Run::stores() const {
  if (request.store) return {*request.store};
  return {std::string(kGooglePlay), std::string(kAppStore)};
}

std::string Run::first_language() const {
  return request.languages.empty() ? std::string("en") : request.languages.front();
}

ScanResult run_full_scan(const ScanRequest& request, db::Database& database, ScanListener& listener,
                         const ScanSeams& seams) {
  Run run(request, database, listener, seams);

  run.emit("init", fmt::format("Starting scan for: {}", request.idea), progress::kStart);
  run.emit("init",
           fmt::format("Languages: {}, AI: {} @ {}", language_list(request.languages),
                       request.ai_config.model_name, request.ai_config.api_base_url),
           progress::kLanguages);

  if (!request.custom_keywords) {
    run.emit("connectivity", "Checking AI endpoint connectivity...", progress::kConnectivityCheck);
    auto reachable = ai::test_connection(request.ai_config);
    if (!reachable)
      return std::unexpected("Pre-scan check failed: AI endpoint unreachable. " +
                             reachable.error());
    run.emit("connectivity", "AI endpoint reachable", progress::kConnectivityOk);
  }

  cookie_stage(run);

  // The claim marks the row as this process's until the run returns, so a start-up sweep
  // elsewhere leaves it alone while it runs and closes it if this process dies.
  ClaimedScan created = create_claimed_scan(database, [&] {
    return database.create_scan(request.idea, request.languages, request.project_id);
  });
  if (!created.id) return std::unexpected("Failed to create scan: " + created.id.error().message);
  run.scan_id = *created.id;
  run.emit("init", fmt::format("Scan ID: {}", run.scan_id), progress::kScanRow);
  listener.on_scan_id(run.scan_id);
  run.failures = {};

  step1_seed_keywords(run);
  // Point A: stopped before any search; the row goes again.
  if (run.cancelled()) {
    (void)database.delete_scan(run.row_id());
    return ScanOutcome{};
  }
  if (run.seed_keywords.empty() && !run.failures.brainstorms.empty())
    return no_keywords_ending(run);

  step2_competitor_search(run);
  if (run.cancelled()) return cancellation_ending(run);  // point B

  step3_competitor_details(run);
  if (run.cancelled()) return cancellation_ending(run);  // point C

  step4_review_pain_points(run);
  if (run.cancelled()) return cancellation_ending(run);  // point D

  step5_volume_and_difficulty(run);
  return normal_ending(run);
}

}  // namespace kavrel::scan_engine
