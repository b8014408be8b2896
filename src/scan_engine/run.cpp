// The run of one scan: start messages, the AI endpoint check, the cookie stage, the scan
// row, the five steps with their cancellation points, and the endings.
#include <fmt/format.h>

#include "ai/ai.h"
#include "db/database.h"
#include "logging/log.h"
#include "scan_engine/run_state.h"
#include "scan_engine/scan_claim.h"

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

// Fills the process-wide Google Play cookie cache through the browser unless it already
// holds cookies. The run goes on without cookies when that fails.
void cookie_stage(Run& run) {
  if (run.readers.gp_cookies_cached()) return;
  run.emit("cookies", "Bootstrapping Google Play cookies via Chrome...", 0.06f);
  // The returned header is not needed: the bootstrap has filled the cache that every later
  // Google Play request reads.
  auto cookies = run.readers.bootstrap_gp_cookies(run.request.chrome_path,
                                                  run.request.headless.value_or(true));
  if (cookies) {
    run.emit("cookies", "GP cookies ready", 0.08f);
  } else {
    LOG_WARN(kLogTarget, fmt::format("Cookie bootstrap failed (will use cookieless requests): {}",
                                     cookies.error()));
    run.emit("cookies", "Cookie bootstrap failed — continuing without cookies", 0.08f);
  }
}

// A stop request at points B, C and D: the row keeps what was found ("done" with results,
// "error" without); nothing more is written or emitted.
ScanResult cancellation_ending(Run& run) {
  (void)run.db.update_scan_status(run.row_id(), run.results.empty() ? "error" : "done");
  return ScanOutcome{run.scan_id, std::move(run.results)};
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
  if (run.error_count != 0)
    run.emit("error", fmt::format("{} search errors (some store lookups failed)", run.error_count),
             0.99f);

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
           1.0f);
  return ScanOutcome{scan_id, std::move(run.results)};
}

}  // namespace

ScanResult run_full_scan(const ScanRequest& request, db::Database& database, ScanListener& listener,
                         const ScanSeams& seams) {
  Run run(request, database, listener, seams);

  run.emit("init", fmt::format("Starting scan for: {}", request.idea), 0.0f);
  run.emit("init",
           fmt::format("Languages: {}, AI: {} @ {}", language_list(request.languages),
                       request.ai_config.model_name, request.ai_config.api_base_url),
           0.02f);

  if (!request.custom_keywords) {
    run.emit("connectivity", "Checking AI endpoint connectivity...", 0.09f);
    auto reachable = ai::test_connection(request.ai_config);
    if (!reachable)
      return std::unexpected("Pre-scan check failed: AI endpoint unreachable. " +
                             reachable.error());
    run.emit("connectivity", "AI endpoint reachable", 0.1f);
  }

  cookie_stage(run);

  // The claim marks the row as this process's until the run returns, so a start-up sweep
  // elsewhere leaves it alone while it runs and closes it if this process dies.
  ClaimedScan created = create_claimed_scan(database, [&] {
    return database.create_scan(request.idea, request.languages, request.project_id);
  });
  if (!created.id) return std::unexpected("Failed to create scan: " + created.id.error().message);
  run.scan_id = *created.id;
  run.emit("init", fmt::format("Scan ID: {}", run.scan_id), 0.05f);
  listener.on_scan_id(run.scan_id);
  run.error_count = 0;

  step1_seed_keywords(run);
  // Point A: stopped before any search; the row goes again.
  if (run.cancelled()) {
    (void)database.delete_scan(run.row_id());
    return ScanOutcome{};
  }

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
