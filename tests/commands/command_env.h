// What the command tests share: a scripted shell with the dispatcher, the scan state, a real
// database in a temporary folder and command seams; a scripted browser and a scripted scan
// engine that record what they were asked and can be held mid-way.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/seams.h"
#include "db/database.h"
#include "platform/fake_shell.h"
#include "runtime/fakes.h"
#include "scan_engine/scan.h"
#include "support/temp_dir.h"

namespace kavrel::commands::testing {

using Answer = platform::FakeShell::Answer;

// A gate a scripted part waits at until the test opens it (or a limit passes: a test that
// forgets to open it fails instead of hanging).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True when opened, false when the limit passed.
  bool wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
  }
  // Marks that someone arrived at the gate, for the test to wait for.
  void arrive() {
    std::lock_guard lock(mutex_);
    ++arrived_;
    changed_.notify_all();
  }
  bool wait_arrival(std::size_t n = 1, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::size_t arrived_ = 0;
};

// A browser whose page fetch answers from a script; it can hold the fetch until the browser is
// closed, the way a real fetch fails once its browser is gone.
class FakeBrowser final : public PageBrowser {
 public:
  explicit FakeBrowser(std::expected<std::string, std::string> page) : page_(std::move(page)) {}

  std::expected<std::string, std::string> fetch_url_as_markdown(const std::string& url) override {
    std::unique_lock lock(mutex_);
    fetched_.push_back(url);
    fetch_started_ = true;
    changed_.notify_all();
    if (hold_) {
      changed_.wait_for(lock, std::chrono::seconds(60), [&] { return closes_ > 0; });
      fetch_ended_ = true;
      changed_.notify_all();
      return std::unexpected(std::string("Failed to open page: the DevTools connection is closed"));
    }
    fetch_ended_ = true;
    return page_;
  }

  void close() override {
    std::lock_guard lock(mutex_);
    ++closes_;
    changed_.notify_all();
  }

  void hold_fetch_until_closed() { hold_ = true; }
  bool wait_fetch_started() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return fetch_started_; });
  }
  bool wait_fetch_ended() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return fetch_ended_; });
  }
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  std::vector<std::string> fetched() const {
    std::lock_guard lock(mutex_);
    return fetched_;
  }

 private:
  std::expected<std::string, std::string> page_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool fetch_started_ = false;
  bool fetch_ended_ = false;
  int closes_ = 0;
  std::vector<std::string> fetched_;
};

// One browser launch as the command asked for it.
struct Launch {
  std::optional<std::string> chrome_path;
  bool headless = false;
  bool operator==(const Launch&) const = default;
};

// A scan engine that records its requests and answers from a script run with the listener.
class FakeEngine {
 public:
  using Script = std::function<scan_engine::ScanResult(const scan_engine::ScanRequest&,
                                                       scan_engine::ScanListener&)>;

  void script(Script s) {
    std::lock_guard lock(mutex_);
    script_ = std::move(s);
  }
  std::vector<scan_engine::ScanRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  CommandSeams::RunScan seam() {
    return [this](const scan_engine::ScanRequest& request, db::Database&,
                  scan_engine::ScanListener& listener) -> scan_engine::ScanResult {
      Script s;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        s = script_;
      }
      if (s) return s(request, listener);
      return scan_engine::ScanOutcome{};
    };
  }

 private:
  mutable std::mutex mutex_;
  Script script_;
  std::vector<scan_engine::ScanRequest> requests_;
};

// A shell whose command handler is the dispatcher, with the state the window registers.
class CommandEnv {
 public:
  CommandEnv() {
    auto opened = db::Database::init(dir_.path());
    if (!opened) throw std::runtime_error(opened.error().message);
    platform::ShellConfig config;
    config.on_command = dispatch_command;
    config.state->manage(scan_);
    config.state->manage(std::make_shared<db::Database>(std::move(*opened)));
    config.state->manage(seams_);
    seams_->sleeper = &sleeper_;
    seams_->run_scan = engine_.seam();
    seams_->detect_chrome = [] { return std::optional<std::string>("/opt/test/chrome"); };
    seams_->launch_browser =
        [this](const std::optional<std::string>& chrome_path,
               bool headless) -> std::expected<std::shared_ptr<PageBrowser>, std::string> {
      std::lock_guard lock(mutex_);
      launches_.push_back({chrome_path, headless});
      if (!browser_) return std::unexpected(launch_error_);
      return browser_;
    };
    shell_ = std::make_unique<platform::FakeShell>(std::move(config), dir_.path());
  }

  Answer call(const std::string& name, const std::string& args) { return shell_->call(name, args); }
  // The call on a thread of its own, for calls that wait on something the test does.
  std::future<Answer> call_async(std::string name, std::string args) {
    return std::async(std::launch::async, [this, name = std::move(name), args = std::move(args)] {
      return shell_->call(name, args);
    });
  }

  platform::FakeShell& shell() { return *shell_; }
  ScanState& scan() { return *scan_; }
  CommandSeams& seams() { return *seams_; }
  FakeEngine& engine() { return engine_; }
  runtime::RecordingSleeper& sleeper() { return sleeper_; }
  db::Database& database() { return *shell_->state().try_get<db::Database>(); }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // The browser the next launches get (none: they fail with `error`).
  void use_browser(std::shared_ptr<FakeBrowser> browser) {
    std::lock_guard lock(mutex_);
    browser_ = std::move(browser);
  }
  void fail_launch(std::string error) {
    std::lock_guard lock(mutex_);
    browser_.reset();
    launch_error_ = std::move(error);
  }
  std::vector<Launch> launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
  }

  // The events sent so far with this name, payloads in order.
  std::vector<std::string> events(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [event, payload] : shell_->events())
      if (event == name) out.push_back(payload);
    return out;
  }

 private:
  test::TempDir dir_;
  std::shared_ptr<ScanState> scan_ = std::make_shared<ScanState>();
  std::shared_ptr<CommandSeams> seams_ = std::make_shared<CommandSeams>();
  runtime::RecordingSleeper sleeper_;
  FakeEngine engine_;
  mutable std::mutex mutex_;
  std::shared_ptr<FakeBrowser> browser_;
  std::string launch_error_ =
      "Chrome not found. Please install Chrome or set the path in Settings.";
  std::vector<Launch> launches_;
  std::unique_ptr<platform::FakeShell> shell_;
};

// An AI endpoint argument that decodes.
inline constexpr const char* kAiConfig =
    R"({"api_base_url":"http://127.0.0.1:9","api_key":"sk-test","model_name":"m"})";

}  // namespace kavrel::commands::testing
