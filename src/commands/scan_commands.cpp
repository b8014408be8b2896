#include "commands/scan_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ai/client.h"
#include "db/database.h"
#include "db/keyword_results.h"
#include "db/review_insights.h"
#include "json/json.h"
#include "logging/log.h"
#include "runtime/cancel.h"
#include "scan_engine/scan.h"
#include "text/text.h"

namespace kavrel::commands {

namespace {

constexpr std::string_view kTarget = "kavrel::commands";
constexpr std::string_view kAlreadyRunning =
    "A scan is already running. Please wait or stop it first.";
constexpr std::string_view kStopped = "Scan stopped by user.";
// The idea in the "Starting scan" line: a web page's text can be long.
constexpr std::size_t kLoggedIdeaBytes = 300;
// Progress messages quote the idea too; their log lines keep an excerpt (the event has all).
constexpr std::size_t kLoggedMessageBytes = 2000;

// Events go out whether or not a page listens; a failure to send changes nothing.
void send(platform::App& app, std::string_view event, const std::string& payload) {
  (void)app.emit(event, payload);
}

std::string excerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return std::string(text.substr(0, text::floor_char_boundary(text, max_bytes))) + "…";
}

// Clears the scan flag when the start that owns it ends, on every way out.
class FlagOwner {
 public:
  FlagOwner(std::shared_ptr<ScanState> state, std::uint64_t owner)
      : state_(std::move(state)), owner_(owner) {}
  ~FlagOwner() { state_->finish(owner_); }
  FlagOwner(const FlagOwner&) = delete;
  FlagOwner& operator=(const FlagOwner&) = delete;

 private:
  std::shared_ptr<ScanState> state_;
  std::uint64_t owner_;
};

// The page fetch of a web-address idea, on a thread of its own so that the command can stop
// waiting for it. The fetch shares the browser, so closing it early is safe.
struct PageFetch {
  std::mutex mutex;
  std::optional<std::expected<std::string, std::string>> result;
  runtime::CancelToken done;  // set once `result` is there
};

std::string outcome_json(std::int64_t scan_id, const std::vector<db::KeywordResult>& results) {
  return "{\"scan_id\":" + std::to_string(scan_id) +
         ",\"results\":" + db::keyword_results_to_json(results) + "}";
}

}  // namespace

std::string scan_progress_json(std::string_view step, std::string_view message, float progress) {
  json::OrderedJson payload = json::OrderedJson::object();
  payload["step"] = std::string(step);
  payload["message"] = std::string(message);
  payload["progress"] = json::f32_value(progress);
  return json::to_compact(payload);
}

void emit(platform::App& app, std::string_view step, std::string_view message, float progress) {
  const auto level =
      (step == "error" || step == "db_error") ? logging::Level::Warn : logging::Level::Info;
  KAVREL_LOG(level, kTarget, excerpt(message, kLoggedMessageBytes), logging::field("step", step),
             logging::field("progress", json::format_f32(progress)));
  send(app, "scan-progress", scan_progress_json(step, message, progress));
}

// ---- WindowScanListener ----

void WindowScanListener::emit(std::string_view step, std::string_view message, float progress) {
  commands::emit(app_, step, message, progress_.next(progress));
}

bool WindowScanListener::is_cancelled() const { return state_->cancelled(owner_); }

void WindowScanListener::on_scan_id(std::int64_t scan_id) {
  send(app_, "scan-id", std::to_string(scan_id));
}

void WindowScanListener::on_result(const db::KeywordResult& result) {
  send(app_, "scan-result", db::keyword_result_to_json(result));
}

void WindowScanListener::on_review_insights(const std::vector<db::ReviewInsight>& insights) {
  std::string payload = "[";
  for (const auto& insight : insights) {
    if (payload.size() > 1) payload += ',';
    payload += db::review_insight_to_json(insight);
  }
  payload += ']';
  send(app_, "scan-review-insights", payload);
}

void WindowScanListener::on_seed_keywords(const std::vector<std::string>& keywords) {
  send(app_, "scan-seed-keywords", json::to_compact(json::Json(keywords)));
}

// ---- Commands ----

std::uint32_t clamp_max_keywords(std::optional<std::uint64_t> requested) {
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(requested.value_or(kDefaultMaxKeywords), 1, kMaxKeywordsCap));
}

CommandResult cmd_start_poc_scan(CommandContext& context) {
  auto idea = context.take<std::string>("idea");
  auto languages = context.take<std::vector<std::string>>("languages");
  auto ai_config = context.take<ai::AIConfig>("aiConfig");
  const auto max_keywords = context.take<std::optional<std::uint64_t>>("maxKeywords");
  auto custom_keywords = context.take<std::optional<std::vector<std::string>>>("customKeywords");
  auto chrome_path = context.take<std::optional<std::string>>("chromePath");
  const auto headless = context.take<std::optional<bool>>("headless");
  const auto project_id = context.take<std::optional<std::uint64_t>>("projectId");
  auto store = context.take<std::optional<std::string>>("store");

  platform::App& app = context.app();
  const std::shared_ptr<ScanState> state = context.scan_handle();
  const auto owner = state->try_start();
  if (!owner) return std::unexpected(std::string(kAlreadyRunning));
  const FlagOwner flag(state, *owner);
  const CommandSeams seams = resolved_seams(app);

  if (languages.empty()) languages = {"en"};
  const std::uint32_t limit = clamp_max_keywords(max_keywords);
  LOG_INFO(kTarget, "Starting scan", logging::debug_field("idea", excerpt(idea, kLoggedIdeaBytes)),
           logging::field("languages", json::to_compact(json::Json(languages))),
           logging::field("max_keywords", limit), logging::field("ai_url", ai_config.api_base_url),
           logging::field("model", ai_config.model_name),
           logging::field("custom_keywords", custom_keywords
                                                 ? json::to_compact(json::Json(*custom_keywords))
                                                 : std::string("null")));

  if (idea.starts_with("http://") || idea.starts_with("https://")) {
    emit(app, "browser", "Launching Chrome for URL extraction...", 0.02f);
    auto browser = seams.launch_browser(chrome_path, headless.value_or(true));
    if (!browser) {
      emit(app, "error", fmt::format("Chrome launch failed: {}. Using raw input.", browser.error()),
           0.04f);
    } else {
      emit(app, "browser", "Browser ready.", 0.04f);
      emit(app, "url", "Fetching URL content...", 0.05f);
      auto fetch = std::make_shared<PageFetch>();
      std::jthread worker([browser = *browser, fetch, url = idea] {
        auto result = browser->fetch_url_as_markdown(url);
        {
          std::lock_guard lock(fetch->mutex);
          fetch->result = std::move(result);
        }
        fetch->done.cancel();
      });

      // The stop watcher: a look at the flag now and after every wait; the fetch ending cuts
      // a wait short.
      bool stopped = false;
      while (!fetch->done.is_cancelled()) {
        if (state->cancelled(*owner)) {
          stopped = true;
          break;
        }
        seams.sleeper->sleep_for(kStopLookInterval, fetch->done);
      }
      if (stopped) {
        emit(app, "stopped", kStopped, 0.05f);
        // The reply goes out first: ending the browser takes a while (its processes must be
        // reaped), and the user waits for the stop. The flag is clear by then; the browser
        // is closed right after, and the fetch, failing on the closed browser, is joined.
        context.after_reply([browser = *browser, worker = std::move(worker)]() mutable {
          browser->close();
          worker.join();
        });
        return outcome_json(0, {});
      }
      worker.join();
      std::expected<std::string, std::string> fetched = std::move(*fetch->result);
      if (!fetched) {
        emit(app, "error", fmt::format("URL fetch failed: {}. Using raw input.", fetched.error()),
             0.08f);
      } else if (text::trim(*fetched).empty()) {
        emit(app, "url", "Could not extract text from URL. Using raw input.", 0.08f);
      } else {
        emit(app, "url", fmt::format("Extracted {} chars from URL.", text::char_count(*fetched)),
             0.08f);
        idea = std::move(*fetched);
      }
      (*browser)->close();
    }
  }

  scan_engine::ScanRequest request;
  request.idea = std::move(idea);
  request.languages = std::move(languages);
  request.ai_config = std::move(ai_config);
  request.max_keywords = limit;
  request.custom_keywords = std::move(custom_keywords);
  request.project_id = project_id;
  request.store = std::move(store);
  request.chrome_path = std::move(chrome_path);
  request.headless = headless;

  auto database = app.state().try_get<db::Database>();
  if (!database) return std::unexpected(std::string("state not managed for field `db`"));
  WindowScanListener listener(app, state, *owner);
  // The user's stop reaches the scan's transfers and waits as well: requests under way are
  // ended and no new store or AI work starts, so the engine gets to its next stop check at
  // once instead of after every pending search.
  const runtime::CancelScope stop_scope(
      [state, owner = *owner] { return state->cancelled(owner); });
  auto outcome = seams.run_scan(request, *database, listener);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return outcome_json(outcome->scan_id, outcome->results);
}

CommandResult cmd_stop_scan(CommandContext& context) {
  LOG_INFO(kTarget, "Scan stop requested by user");
  context.scan().stop();
  return std::string("null");
}

}  // namespace kavrel::commands
