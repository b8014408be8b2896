// Assembling the shell and the start-up step, with seams for what tests can't do twice in
// one process (install the logger) or want to fail on purpose (open the database).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "db/database.h"
#include "logging/log.h"
#include "platform/shell.h"

namespace kavrel::app {

// The stack of the thread that builds the application context.
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct StartupSeams {
  std::function<logging::WriterGuard(const std::filesystem::path&)> init_logging;
  std::function<db::Result<db::Database>(const std::filesystem::path&)> open_database;
};

// logging::init_logging and db::Database::init.
StartupSeams default_seams();

// The logging writer's guard, kept in the shell's shared state for the life of the process.
struct LogWriter {
  logging::WriterGuard guard;
};

// The start-up step, run by the shell once its loop is ready: the data folder, logging, the
// database into the shared state, the tray icon. Errors: "failed to resolve app data dir",
// "failed to initialize SQLite database: <error>", "Failed to setup app: <error>".
platform::ShellStatus setup_app(platform::App& app, const StartupSeams& seams);

// The shell's builder with the facilities (store, notifications, opener), the scan state,
// the start-up step, the window-event handler and the command dispatcher.
platform::ShellBuilder assemble_shell(StartupSeams seams = default_seams());

}  // namespace kavrel::app
