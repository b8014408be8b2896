// The process entry: chooses between the window application and the command-line tool from
// the raw arguments, before anything else happens.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "cli/cli.h"
#include "logging/log.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace {

using namespace kavrel;

// A first argument from this list makes the process the command-line tool: the eighteen
// subcommands and the help and version flags. Compared byte for byte, whole words only.
constexpr std::array<std::string_view, 22> kCommandLineWords = {"-h",
                                                                "-V",
                                                                "scan",
                                                                "rescan",
                                                                "expand",
                                                                "--help",
                                                                "test-ai",
                                                                "publish",
                                                                "show-scan",
                                                                "--version",
                                                                "list-scans",
                                                                "get-listing",
                                                                "list-projects",
                                                                "list-listings",
                                                                "create-project",
                                                                "delete-project",
                                                                "update-listing",
                                                                "delete-listing",
                                                                "create-listing",
                                                                "get-screenshot",
                                                                "refresh-scores",
                                                                "list-screenshots"};

bool command_line_mode(std::span<const std::string> args) {
  if (args.size() <= 1) return false;
  if (std::find(kCommandLineWords.begin(), kCommandLineWords.end(), args[1]) !=
      kCommandLineWords.end()) {
    return true;
  }
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--otp"; });
}

// The folder of the running executable, from the kernel's link to it (symbolic links to the
// executable resolved), so a module is never picked up from the current folder.
std::optional<std::filesystem::path> own_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return std::nullopt;
  return exe.parent_path();
}

std::string dl_error() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown error";
}

[[noreturn]] void window_app_unavailable(const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "kavrel: the window application could not be started: %s\n"
               "Run 'kavrel --help' for the command-line tool.\n",
               reason.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// The window application lives in a module of its own, loaded only here: command-line runs
// never load the desktop libraries it needs. It hands the process over and ends it itself.
[[noreturn]] void run_window_app(std::span<const std::string> /*args*/) {
  const auto folder = own_folder();
  if (!folder) window_app_unavailable("the program's own folder is unknown");
  const std::filesystem::path module_path = *folder / app::kWindowModuleName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(module_path, ec)) {
    window_app_unavailable(std::string(app::kWindowModuleName) + " was not found in " +
                           folder->string());
  }
  void* module = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) window_app_unavailable(dl_error());
  using Entry = int (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, app::kWindowEntryName));
  if (entry == nullptr) window_app_unavailable(dl_error());

  const int status = entry();
  std::fflush(stdout);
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

  const auto data_dir = settings::app_data_dir();
  settings::secure_data_dir(data_dir);
  logging::WriterGuard log_guard = logging::init_logging(data_dir);

  runtime::TaskPool* pool = nullptr;
  try {
    pool = &runtime::task_pool();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to start the task runtime: %s\n", e.what());
    end_process(1, log_guard);
  }

  cli::RunResult result;
  try {
    auto done = pool->submit(
        [command = std::move(parsed)]() mutable { return cli::run_cli(std::move(command)); });
    result = done.get();
  } catch (const std::exception& e) {
    // A fault inside a subcommand ends the run like any failure, never as a crash.
    result = std::unexpected(std::string(e.what()));
  }

  if (!result) {
    const std::string line = "Error: " + result.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    end_process(1, log_guard);
  }
  end_process(0, log_guard);
}
