/*
 * Brings the window application up, runs it and takes it down. run() assembles the shell's
 * builder, builds the context on another thread, hands both to the GTK shell and blocks in its
 * loop. setup_app travels inside the builder as a callback and fills the shared state, logging
 * before the database and the tray last. Failures that reach run() are printed on standard error
 * and become status 101.
 */
#include "app/startup.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/context.h"
#include "app/tray.h"
#include "commands/commands.h"
#include "platform/thread.h"
#include "scan_engine/scan_engine.h"
#include "settings/settings.h"

namespace kavrel::app {

namespace {

constexpr std::string_view kTarget = "kavrel::app";
// The status of a start-up that could not go on.
constexpr int kStartupFailure = 101;

// Flushes standard output first, so text already buffered there comes out before the message.
// Needs no logger, so it also works before setup_app has installed one.
void say(const std::string& line) {
  std::fflush(stdout);
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

StartupSeams default_seams() {
  return StartupSeams{
      [](const std::filesystem::path& dir) { return logging::init_logging(dir); },
      [](const std::filesystem::path& dir) { return db::Database::init(dir); },
  };
}

platform::ShellStatus setup_app(platform::App& app, const StartupSeams& seams) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return std::unexpected(std::string("failed to resolve app data dir"));

  settings::secure_data_dir(*data_dir);
  // Must come before the first log line below. The shared state owns the guard, so the log writer
  // outlives this function.
  app.state().manage(std::make_shared<LogWriter>(LogWriter{seams.init_logging(*data_dir)}));
  LOG_INFO(kTarget, fmt::format("Kavrel starting up, app_data={}", data_dir->string()));

  auto database = seams.open_database(*data_dir);
  if (!database) {
    return std::unexpected("failed to initialize SQLite database: " + database.error().message);
  }
  // Scans left "scanning" by a process that has ended are closed like stopped ones.
  if (auto closed = scan_engine::close_orphaned_scans(*database); !closed) {
    // A failure here is only logged: start-up goes on with the old scans as they were.
    LOG_WARN(kTarget, "Scans left running were not closed",
             logging::field("error", closed.error()));
  }
  // The connection moves into the shared state, so `database` must not be used below this line.
  app.state().manage(std::make_shared<db::Database>(std::move(*database)));

  if (auto tray = app.add_tray_icon(tray_icon()); !tray) {
    return std::unexpected("Failed to setup app: " + tray.error());
  }
  return {};
}

// The seams move into the set-up callback, which therefore owns them after this function has
// returned.
platform::ShellBuilder assemble_shell(StartupSeams seams) {
  platform::ShellBuilder builder;
  builder.facility(platform::Facility::Store)
      .facility(platform::Facility::Notification)
      .facility(platform::Facility::Opener)
      .facility(platform::Facility::Clipboard)
      .facility(platform::Facility::Downloads)
      .manage(std::make_shared<commands::ScanState>())
      .setup([seams = std::move(seams)](platform::App& app) { return setup_app(app, seams); })
      .on_window_event(handle_window_event)
      .on_command(commands::dispatch_command);
  return builder;
}

int run() {
  platform::ShellBuilder builder = assemble_shell();

  // The context is built on a thread of its own with a deep stack.
  std::optional<platform::AppContext> context;
  std::string context_error;
  // The lambda fills locals of run() by reference; they are read only after run_on_thread has
  // returned. A standard exception becomes text inside the thread and leaves `context` empty,
  // which the check further down relies on.
  auto built = platform::run_on_thread(kContextStackBytes, [&] {
    try {
      context = build_app_context();
    } catch (const std::exception& e) {
      context_error = e.what();
    }
  });
  if (!built) {
    if (built.error().kind == platform::ThreadError::Kind::Create) {
      say("unable to create thread with 8MiB stack: " + built.error().system_error);
    } else {
      say("failed to join thread: " + built.error().system_error);
    }
    return kStartupFailure;
  }
  if (!context) {
    say("creating the generated context failed: " + context_error);
    return kStartupFailure;
  }
#if KAVREL_TEST_HOOKS
  apply_test_page(*context);
#endif
  // End-to-end tests drive the window through WebKitWebDriver; never in a normal run.
  context->automation = platform::automation_requested();

  auto shell = platform::build_gtk_shell(builder.take(), std::move(*context));
  if (!shell) {
    say("error while running the application: " + shell.error());
    return kStartupFailure;
  }
  auto code = (*shell)->run();
  if (!code) {
    say(code.error());
    shell->reset();  // releases the log writer after the message
    return kStartupFailure;
  }
  // Releases the shell, and the shared state with it, before the status goes back to the caller.
  shell->reset();
  return *code;
}

}  // namespace kavrel::app
