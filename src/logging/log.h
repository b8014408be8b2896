// The one structured-logging API every module uses: a level, a target (the module's
// namespace path, e.g. "kavrel::db"), a message and named fields.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kavrel::logging {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A named field. The value is already text: `field` writes it plainly (a path without
// quotes); `debug_field` writes it in its debug form (strings quoted and escaped).
struct Field {
  std::string_view name;
  std::string value;
};

template <class T>
Field field(std::string_view name, const T& value) {
  return Field{name, fmt::format("{}", value)};
}

// A string in its quoted debug form: "a \"b\"\n".
std::string quoted(std::string_view text);

inline Field debug_field(std::string_view name, std::string_view text) {
  return Field{name, quoted(text)};
}

// Whether an event of this level and target passes the process's filter.
bool enabled(Level level, std::string_view target);

// Formats and writes one event (to standard error and the daily file once
// init_logging has run; before that, events pass the default filter to standard error).
void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields = {});

// ---- Process set-up --------------------------------------------------------------------

class FileWriter;

// Keeps the daily-file writer thread alive. Releasing it writes the lines still queued and
// stops the writer; later events reach standard error only. Hold it for the life of the
// process (a moved-from or default guard holds nothing).
class WriterGuard {
 public:
  WriterGuard() = default;
  WriterGuard(WriterGuard&& other) noexcept;
  WriterGuard& operator=(WriterGuard&& other) noexcept;
  WriterGuard(const WriterGuard&) = delete;
  WriterGuard& operator=(const WriterGuard&) = delete;
  ~WriterGuard();

  // Lines lost because the queue was full, and lines handed to the file so far.
  std::uint64_t dropped_lines() const;
  std::uint64_t written_lines() const;

 private:
  friend std::expected<WriterGuard, std::string> try_init_logging(
      const std::filesystem::path& data_dir);
  explicit WriterGuard(FileWriter* writer) : writer_(writer) {}
  void release();
  FileWriter* writer_ = nullptr;
};

// Installs the process-wide logger once: the filter from KAVREL_LOG (default
// "info,kavrel=debug"), standard error (coloured only when it is a terminal and NO_COLOR is
// unset or empty), and the daily files kavrel.log.YYYY-MM-DD (UTC) in <data_dir>/logs written
// by a background thread behind a queue of 128,000 lines that drops lines when full. GLib
// messages take the same filter and outputs once a module that loads GLib installs its
// bridge (logging/glib_bridge.h). The folders
// are made private (0700) and the files too (0600); files of earlier days are closed to
// others. When the files can't be written (a read-only disk, a file where the folder should
// be), events go to standard error only, after one warning that names the path; the guard
// then holds nothing.
// Error: "failed to set global default subscriber" on a second call.
std::expected<WriterGuard, std::string> try_init_logging(const std::filesystem::path& data_dir);

// try_init_logging, ending the process with status 101 and the error on standard error
// when it fails.
WriterGuard init_logging(const std::filesystem::path& data_dir);

// ---- Reading the log files back ----------------------------------------------------------

// <data_dir>/logs
std::filesystem::path logs_dir(const std::filesystem::path& data_dir);

// The newest log text within `budget` bytes: the log files of the folder (extension "log"
// or "kavrel" in the name), newest first, each whole, the last one cut to its tail on a
// character boundary. Files that can't be read or aren't UTF-8 are skipped; a missing
// folder gives "". Error: "Failed to read logs directory: <system error>".
std::expected<std::string, std::string> read_logs(const std::filesystem::path& data_dir,
                                                  std::uint64_t budget);

// The bytes of every entry of the folder (symbolic links not followed); 0 when it is
// missing or can't be listed.
std::uint64_t logs_size(const std::filesystem::path& data_dir);

// Deletes every regular file of the folder (log or not) and returns their total size;
// 0 when the folder is missing. Error: "Failed to read logs directory: <system error>".
std::expected<std::uint64_t, std::string> clear_logs(const std::filesystem::path& data_dir);

}  // namespace kavrel::logging

// Fields are only formatted when the event passes the filter.
#define KAVREL_LOG(level, target, message, ...)                            \
  do {                                                                     \
    if (::kavrel::logging::enabled((level), (target)))                     \
      ::kavrel::logging::log((level), (target), (message), {__VA_ARGS__}); \
  } while (0)
#define LOG_ERROR(target, message, ...) \
  KAVREL_LOG(::kavrel::logging::Level::Error, target, message, __VA_ARGS__)
#define LOG_WARN(target, message, ...) \
  KAVREL_LOG(::kavrel::logging::Level::Warn, target, message, __VA_ARGS__)
#define LOG_INFO(target, message, ...) \
  KAVREL_LOG(::kavrel::logging::Level::Info, target, message, __VA_ARGS__)
#define LOG_DEBUG(target, message, ...) \
  KAVREL_LOG(::kavrel::logging::Level::Debug, target, message, __VA_ARGS__)
#define LOG_TRACE(target, message, ...) \
  KAVREL_LOG(::kavrel::logging::Level::Trace, target, message, __VA_ARGS__)
