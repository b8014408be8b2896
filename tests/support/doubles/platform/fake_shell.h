// A shell without a desktop, for tests of handlers and commands: windows, the tray and the
// page are scripted, and everything the code under test does to them is written to a journal.
//
//   platform::FakeShell shell(builder.take(), temp.path());
//   shell.add_window("main");
//   ASSERT_TRUE(shell.run_setup());
//   shell.click_menu("screenshots");
//   EXPECT_EQ(shell.journal(), (std::vector<std::string>{
//       "show main", "focus main", "emit tray-navigate \"/screenshots\""}));
//   auto answer = shell.call("cmd_x", "{}");   // through the same bridge rules as the page
//
// Journal lines: "show <label>", "hide <label>", "focus <label>" (with " failed" when the
// window was told to fail), "emit <event> <payload>", "exit <code>", "cleanup",
// "end_process <code>", "tray <id>", "notify <title>", "open <url>".
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell.h"
#include "platform/shell_facilities.h"

namespace kavrel::platform {

class FakeShell;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

  std::string_view label() const override { return label_; }
  ShellStatus show() override;
  ShellStatus hide() override;
  ShellStatus set_focus() override;
  bool is_visible() const override { return visible_; }

  bool focused() const { return focused_; }
  // Makes every later show/hide/focus fail (and change nothing).
  void fail_operations(bool fail) { fail_ = fail; }

 private:
  FakeShell& shell_;
  std::string label_;
  bool visible_ = true;
  bool focused_ = false;
  bool fail_ = false;
};

class FakeShell final : public App {
 public:
  // `data_dir`: what app_data_dir() answers (empty: the resolver's error).
  explicit FakeShell(ShellConfig config = {}, std::filesystem::path data_dir = {});
  ~FakeShell() override;

  // ---- App ----
  StateRegistry& state() override { return *config_.state; }
  Window* get_window(std::string_view label) override;
  ShellStatus emit(std::string_view event, std::string_view payload_json) override;
  ShellStatus exit(int code) override;
  void cleanup_before_exit() override;
  void end_process(int code) override;
  ShellStatus add_tray_icon(TrayIcon tray) override;
  std::expected<std::filesystem::path, std::string> app_data_dir() override;

  // ---- Driving it ----
  FakeWindow& add_window(std::string label);
  // Runs the configured start-up step.
  ShellStatus run_setup();
  // A close request for the window, through the window-event handler. True when the window
  // was closed (and removed), false when the handler prevented it.
  bool request_close(std::string_view label);
  // A click on a tray menu item / a tray event, through the tray icon's handlers.
  void click_menu(std::string id);
  void tray_event(const TrayEvent& event);

  struct Answer {
    bool ok = false;
    std::string text;  // JSON text, or the error text
    bool operator==(const Answer&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Answer& a) {
      return os << (a.ok ? "ok " : "error ") << a.text;
    }
  };
  // A command call as the page makes it (arguments as JSON text), through the same parsing and
  // routing as the real bridge; waits for the answer (which may come from another thread).
  Answer call(std::string name, std::string args_text);

  // Runs the store writes that automatic saving asked for.
  void run_autosave();

  // ---- What happened ----
  std::vector<std::string> journal() const;
  void clear_journal();
  std::vector<std::pair<std::string, std::string>> events() const;
  std::optional<int> exit_code() const;
  const std::optional<TrayIcon>& tray() const { return tray_; }
  bool autosave_requested() const;
  const ShellConfig& config() const { return config_; }

  // ---- Failures on demand ----
  void fail_exit(std::string error) { exit_error_ = std::move(error); }
  void fail_emit(std::string error) { emit_error_ = std::move(error); }
  void fail_tray(std::string error) { tray_error_ = std::move(error); }
  void fail_notifications(std::string error);

  // For FakeWindow.
  void record(std::string line);

 private:
  class Notify;
  class Open;
  class Clip;

  ShellConfig config_;
  std::filesystem::path data_dir_;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows_;
  std::optional<TrayIcon> tray_;
  std::unique_ptr<Notify> notifier_;
  std::unique_ptr<Open> opener_;
  std::unique_ptr<Clip> clipboard_;
  std::unique_ptr<Facilities> facilities_;

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<std::string> journal_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::optional<int> exit_code_;
  bool autosave_requested_ = false;

  std::optional<std::string> exit_error_;
  std::optional<std::string> emit_error_;
  std::optional<std::string> tray_error_;
};

}  // namespace kavrel::platform
