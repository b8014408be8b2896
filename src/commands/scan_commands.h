// The window's side of a keyword scan: starting and stopping it, and the events its
// progress becomes.
//
// Events (to every page of the application; a failure to send is ignored):
//   "scan-progress"         {"step","message","progress"} (emit)
//   "scan-id"               the new scan's id
//   "scan-seed-keywords"    the seed keywords, an array of strings
//   "scan-result"           one keyword result
//   "scan-review-insights"  an array of review insights
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/routes.h"
#include "platform/shell.h"
#include "scan_engine/listener.h"

namespace kavrel::commands {

// How often the page fetch of a web-address idea looks at the scan flag.
inline constexpr std::chrono::milliseconds kStopLookInterval{200};
// The keyword limit of a scan: absent gives kDefaultMaxKeywords, then clamped to 1..20.
inline constexpr std::uint64_t kDefaultMaxKeywords = 10;
inline constexpr std::uint64_t kMaxKeywordsCap = 20;

// The progress event "scan-progress" with its log line: warn for the steps "error" and
// "db_error", info for the others. The progress is written in its shortest form (0.02).
void emit(platform::App& app, std::string_view step, std::string_view message, float progress);

// The "scan-progress" payload: {"step","message","progress"}, compact.
std::string scan_progress_json(std::string_view step, std::string_view message, float progress);

// The listener of one window scan: every report becomes an event; the scan counts as
// cancelled once the user stopped it or a newer start owns the scan flag.
class WindowScanListener final : public scan_engine::ScanListener {
 public:
  WindowScanListener(platform::App& app, std::shared_ptr<ScanState> state, std::uint64_t owner)
      : app_(app), state_(std::move(state)), owner_(owner) {}

  void emit(std::string_view step, std::string_view message, float progress) override;
  bool is_cancelled() const override;
  void on_scan_id(std::int64_t scan_id) override;
  void on_result(const db::KeywordResult& result) override;
  void on_review_insights(const std::vector<db::ReviewInsight>& insights) override;
  void on_seed_keywords(const std::vector<std::string>& keywords) override;

 private:
  platform::App& app_;
  std::shared_ptr<ScanState> state_;
  std::uint64_t owner_;
  scan_engine::MonotonicProgress progress_;  // the progress bar never goes back
};

// The keyword limit handed to the engine.
std::uint32_t clamp_max_keywords(std::optional<std::uint64_t> requested);

// The commands (arguments as in the routing table).
CommandResult cmd_start_poc_scan(CommandContext& context);
CommandResult cmd_stop_scan(CommandContext& context);

}  // namespace kavrel::commands
