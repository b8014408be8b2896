/*
 * Stands in for the desktop shell without touching a desktop: windows, notifications, tray, events
 * and exit become lines in a journal, and many of them can be made to fail. The constructor
 * connects real Facilities to the fake backends, and tests then play the user's part through
 * run_setup, request_close, click_menu, tray_event and call. The journal, events, exit code,
 * autosave flag and command answers are shared between threads under mutex_. Since record takes
 * that mutex itself, code already holding it appends to journal_ directly.
 */
#include "platform/fake_shell.h"

#include "platform/shell_ipc.h"

namespace kavrel::platform {

// ---- FakeWindow ------------------------------------------------------------------------------

ShellStatus FakeWindow::show() {
  // A failed call still leaves a journal line, but the window's state stays as it was.
  if (fail_) {
    shell_.record("show " + label_ + " failed");
    return std::unexpected(std::string("show failed"));
  }
  visible_ = true;
  shell_.record("show " + label_);
  return {};
}

ShellStatus FakeWindow::hide() {
  if (fail_) {
    shell_.record("hide " + label_ + " failed");
    return std::unexpected(std::string("hide failed"));
  }
  visible_ = false;
  // A hidden window loses focus, and show does not give it back; that takes a set_focus call.
  focused_ = false;
  shell_.record("hide " + label_);
  return {};
}

ShellStatus FakeWindow::set_focus() {
  if (fail_) {
    shell_.record("focus " + label_ + " failed");
    return std::unexpected(std::string("focus failed"));
  }
  focused_ = true;
  shell_.record("focus " + label_);
  return {};
}

// ---- Facilities' desktop parts ---------------------------------------------------------------

class FakeShell::Notify final : public Notifier {
 public:
  explicit Notify(FakeShell& shell) : shell_(shell) {}
  // One stored error drives both answers: while it is set, permission is refused and show returns
  // it, with no journal line.
  bool permission_granted() override { return !error_; }
  ShellStatus show(std::string_view title, std::string_view, std::string_view) override {
    if (error_) return std::unexpected(*error_);
    shell_.record("notify " + std::string(title));
    return {};
  }
  std::optional<std::string> error_;

 private:
  FakeShell& shell_;
};

class FakeShell::Open final : public UrlOpener {
 public:
  explicit Open(FakeShell& shell) : shell_(shell) {}
  ShellStatus open(std::string_view url) override {
    shell_.record("open " + std::string(url));
    return {};
  }

 private:
  FakeShell& shell_;
};

// Writes down "clipboard <text>".
class FakeShell::Clip final : public Clipboard {
 public:
  explicit Clip(FakeShell& shell) : shell_(shell) {}
  ShellStatus write_text(std::string_view text) override {
    shell_.record("clipboard " + std::string(text));
    return {};
  }

 private:
  FakeShell& shell_;
};

// ---- FakeShell -------------------------------------------------------------------------------

FakeShell::FakeShell(ShellConfig config, std::filesystem::path data_dir)
    : config_(std::move(config)),
      data_dir_(std::move(data_dir)),
      notifier_(std::make_unique<Notify>(*this)),
      opener_(std::make_unique<Open>(*this)),
      clipboard_(std::make_unique<Clip>(*this)) {
  // Done before any handler can run, so later users of the config find a registry.
  if (!config_.state) config_.state = std::make_shared<StateRegistry>();
  // Facilities receives plain pointers to the three fakes made above and callbacks that capture
  // this, so all of them must stay alive while it is in use.
  facilities_ = std::make_unique<Facilities>(config_.facilities,
                                             Facilities::Backends{
                                                 notifier_.get(),
                                                 opener_.get(),
                                                 [this] { return app_data_dir(); },
                                                 [this](std::chrono::milliseconds) {
                                                   // The requested delay is ignored and nothing is
                                                   // saved here; the test decides when by calling
                                                   // run_autosave.
                                                   std::lock_guard lock(mutex_);
                                                   autosave_requested_ = true;
                                                 },
                                                 clipboard_.get(),
                                                 "Kavrel",
                                                 "0.1.0",
                                                 [this] { return data_dir_ / "Downloads"; },
                                             });
}

// Defined here because the nested backend classes are complete only in this file, and unique_ptr
// needs the complete type to delete them.
FakeShell::~FakeShell() = default;

void FakeShell::record(std::string line) {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(line));
}

// The pointer is valid until request_close removes the window or add_window replaces the one with
// that label.
Window* FakeShell::get_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

ShellStatus FakeShell::emit(std::string_view event, std::string_view payload_json) {
  // A rejected event returns before anything is written, whereas a failure set by the test is
  // journaled.
  if (auto ok = check_event(event, payload_json); !ok) return ok;
  if (emit_error_) {
    record("emit " + std::string(event) + " failed");
    return std::unexpected(*emit_error_);
  }
  std::lock_guard lock(mutex_);
  // Both lists grow under one lock, so concurrent emits appear in the same order in each.
  journal_.push_back("emit " + std::string(event) + " " + std::string(payload_json));
  events_.emplace_back(event, payload_json);
  return {};
}

ShellStatus FakeShell::exit(int code) {
  if (exit_error_) {
    record("exit " + std::to_string(code) + " failed");
    return std::unexpected(*exit_error_);
  }
  std::lock_guard lock(mutex_);
  journal_.push_back("exit " + std::to_string(code));
  // Only noted, the process goes on running; a second exit overwrites the code, and a failed one
  // leaves it alone.
  exit_code_ = code;
  return {};
}

void FakeShell::cleanup_before_exit() {
  // Saving comes first, so a "cleanup" line in the journal means save_all has already returned.
  facilities_->save_all();
  record("cleanup");
}

void FakeShell::end_process(int code) { record("end_process " + std::to_string(code)); }

// All checks come before the journal line and the store, so a refused tray leaves no trace and a
// later valid one can still be added.
ShellStatus FakeShell::add_tray_icon(TrayIcon tray) {
  if (tray_error_) return std::unexpected(*tray_error_);
  if (tray_) return std::unexpected(std::string("a tray icon already exists"));
  for (const MenuEntry& entry : tray.menu.entries) {
    // Only plain items with a non-empty accelerator are checked; the first one that cannot be
    // converted refuses the whole tray.
    if (const auto* item = std::get_if<MenuItem>(&entry); item && !item->accelerator.empty()) {
      if (auto accel = gtk_accelerator(item->accelerator); !accel) {
        return std::unexpected(accel.error());
      }
    }
  }
  // Must read the id before the next line moves the tray away.
  record("tray " + tray.id);
  tray_ = std::move(tray);
  return {};
}

std::expected<std::filesystem::path, std::string> FakeShell::app_data_dir() {
  // An empty data_dir_ is how a test makes the folder lookup fail.
  if (data_dir_.empty()) return std::unexpected(std::string("failed to resolve app data dir"));
  return data_dir_;
}

FakeWindow& FakeShell::add_window(std::string label) {
  auto window = std::make_unique<FakeWindow>(*this, label);
  FakeWindow& w = *window;
  // The window lives on the heap, so w stays valid after the pointer moves into the map. Reusing a
  // label destroys the earlier window.
  windows_[std::move(label)] = std::move(window);
  return w;
}

ShellStatus FakeShell::run_setup() {
  if (!config_.setup) return {};
  return config_.setup(*this);
}

// Returns true only when the window was really removed; an unknown label and a close prevented by
// the handler both give false, and in the latter case the window stays.
bool FakeShell::request_close(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  if (config_.on_window_event) config_.on_window_event(*it->second, event);
  if (event.close_prevented()) return false;
  record("close " + std::string(label));
  windows_.erase(it);
  return true;
}

void FakeShell::click_menu(std::string id) {
  if (tray_ && tray_->on_menu_event) tray_->on_menu_event(*this, MenuEvent{std::move(id)});
}

void FakeShell::tray_event(const TrayEvent& event) {
  if (tray_ && tray_->on_tray_event) tray_->on_tray_event(*this, event);
}

// Sends a command as if from the "main" window and blocks, without a time limit, until it is
// answered, on this thread or another.
FakeShell::Answer FakeShell::call(std::string name, std::string args_text) {
  // Shared with the reply callback, which a handler may keep and run later from another thread.
  auto slot = std::make_shared<std::optional<Answer>>();
  CommandReply reply([this, slot](bool ok, std::string text) {
    std::lock_guard lock(mutex_);
    *slot = Answer{ok, std::move(text)};
    answered_.notify_all();
  });
  {
    auto parsed = command_call(IpcMessage{1, std::move(name), std::move(args_text)}, "main");
    if (!parsed) {
      reply.reject(parsed.error());
    } else {
      // Runs without mutex_ held: a handler that answers at once enters the callback above, which
      // locks it.
      dispatch_command(*this, *facilities_, config_.on_command, std::move(*parsed), reply);
    }
  }
  // Our copy goes away here: a handler that kept none has answered or will be told it didn't.
  reply = CommandReply(nullptr);
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so an answer given during the dispatch is not missed.
  answered_.wait(lock, [&] { return slot->has_value(); });
  return **slot;
}

void FakeShell::run_autosave() {
  {
    std::lock_guard lock(mutex_);
    // Cleared before saving, and the lock released, so a request arriving during the save can take
    // the mutex and stays set for the next run.
    autosave_requested_ = false;
  }
  facilities_->save_pending();
}

std::vector<std::string> FakeShell::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void FakeShell::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
  // The exit code and the autosave flag are kept.
  events_.clear();
}

std::vector<std::pair<std::string, std::string>> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool FakeShell::autosave_requested() const {
  std::lock_guard lock(mutex_);
  return autosave_requested_;
}

void FakeShell::fail_notifications(std::string error) { notifier_->error_ = std::move(error); }

}  // namespace kavrel::platform
