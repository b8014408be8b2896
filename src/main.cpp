// The process entry: chooses between the window application and the command-line tool from
// the raw arguments, before anything else happens.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "cli/cli.h"
#include "cli/interrupt.h"
#include "logging/log.h"
#include "runtime/modules.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace {

using namespace kavrel;

// The command-line tool when the first argument is a word of the subcommand table (a
// subcommand, `help`, -h, --help, -V, --version), or when any argument is the one-time
// password option, alone or joined to its value (`--otp`, `--otp=...`); else the window
// application. Compared byte for byte.
bool command_line_mode(std::span<const std::string> args) {
  if (args.size() <= 1) return false;
  if (cli::is_command_line_word(args[1])) return true;
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--otp" || a.starts_with("--otp="); });
}

[[noreturn]] void window_app_unavailable(const std::string& reason,
                                         std::span<const std::string> args) {
  std::fflush(stdout);
  std::fprintf(stderr, "kavrel: the window application could not be started: %s\n", reason.c_str());
  const std::string hint = cli::window_start_hint(args);
  std::fputs(hint.empty() ? "Run 'kavrel --help' for the command-line tool.\n" : hint.c_str(),
             stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

// The window application lives in a module of its own, loaded only here: command-line runs
// never load the desktop libraries it needs. It hands the process over and ends it itself.
[[noreturn]] void run_window_app(std::span<const std::string> args) {
  auto entry = runtime::open_module_entry<decltype(kavrel_window_main)>(app::kWindowModuleName,
                                                                        app::kWindowEntryName);
  if (!entry) window_app_unavailable(entry.error(), args);

  const int status = (*entry)();
  std::fflush(stdout);
  // A mistyped subcommand starts the window; where there is none (no display), say so.
  if (status != 0) std::fputs(cli::window_start_hint(args).c_str(), stderr);
  std::fflush(stderr);
  // Like the command line: no static destructors while library threads may still run.
  std::_Exit(status);
}

[[noreturn]] void end_process(int status, logging::WriterGuard& log_guard) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Let the file writer put out what is queued, then leave without running the static
  // destructors (background tasks of the run may still hold the task pool).
  log_guard = logging::WriterGuard();
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed pipe fails with EPIPE instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv, argv + argc);
  if (!command_line_mode(args)) run_window_app(args);

  // Help and argument errors end the process here, before anything is created or logged.
  cli::Cli parsed = cli::parse_command_line(args);
  // Before the task pool's threads exist: Ctrl-C and SIGTERM stop a running scan cleanly.
  cli::install_interrupt_handling();

  const auto data_dir = settings::app_data_dir();
  settings::secure_data_dir(data_dir);
  logging::WriterGuard log_guard = logging::init_logging(data_dir);

  try {
    // The pool's workers start as work arrives: a subcommand that queues none starts none.
    (void)runtime::task_pool();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to start the task runtime: %s\n", e.what());
    end_process(1, log_guard);
  }

  cli::RunResult result;
  try {
    // The run itself is the main thread's job; what it starts concurrently goes to the pool.
    result = cli::run_cli(std::move(parsed));
  } catch (const std::exception& e) {
    // A fault inside a subcommand ends the run like any failure, never as a crash.
    result = std::unexpected(std::string(e.what()));
  }

  if (!result) {
    const std::string line = "Error: " + result.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // A scan stopped by a signal ends like a process the signal ended: 128 + its number.
    const int signal = cli::interrupt_signal();
    end_process(signal != 0 ? 128 + signal : 1, log_guard);
  }
  // The runner has already said on standard error why it did not succeed.
  end_process(cli::run_failed_after_report() ? 1 : 0, log_guard);
}
