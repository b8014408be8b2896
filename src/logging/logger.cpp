// The process-wide logger: filter, standard error, daily files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "logging/file_writer.h"
#include "logging/filter.h"
#include "logging/format.h"
#include "logging/internal.h"
#include "logging/log.h"

namespace kavrel::logging {

namespace detail {
TimePoint now() {
#if KAVREL_TEST_HOOKS
  const std::int64_t fixed = g_fixed_micros.load(std::memory_order_relaxed);
  if (fixed != kRealTime) {
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(fixed)));
  }
#endif
  return std::chrono::system_clock::now();
}
}  // namespace detail

namespace {

// nullptr until init_logging: the default filter, written out below for speed. Both the
// filter and the writer are created once per process and never freed, so a thread that
// has just read the pointer can always use it. The writer opens its file and starts its
// thread at init or with the first event that passes the filter (open_files); it goes back
// to nullptr when the guard is released or the files can't be written.
std::atomic<const Filter*> g_filter{nullptr};
std::atomic<FileWriter*> g_writer{nullptr};
std::atomic<bool> g_installed{false};

// Taken only to open the files: one thread opens them while the others' first lines wait
// for the file instead of missing it.
std::mutex g_open_mutex;
const std::filesystem::path* g_data_dir = nullptr;  // set once by init_logging, before g_writer

// -1: not decided yet; decided on first use and again at init.
std::atomic<int> g_color{-1};

// Colour only for a person at a terminal, and never when NO_COLOR asks for none: a pipe or
// a file gets plain text.
bool color_from_env() {
  const char* value = std::getenv("NO_COLOR");
  if (value != nullptr && value[0] != '\0') return false;
  return ::isatty(STDERR_FILENO) == 1;
}

bool use_color() {
  int c = g_color.load(std::memory_order_relaxed);
  if (c < 0) {
    c = color_from_env() ? 1 : 0;
    g_color.store(c, std::memory_order_relaxed);
  }
  return c == 1;
}

void write_stderr(const std::string& line) {
  flockfile(stderr);
  fwrite_unlocked(line.data(), 1, line.size(), stderr);
  fflush_unlocked(stderr);
  funlockfile(stderr);
}

void append_hex_escape(std::string& out, unsigned value) {
  out += fmt::format("\\u{{{:x}}}", value);
}

// Why there are no log files: the folder or file that could not be made, and the reason.
struct Unwritable {
  std::filesystem::path path;
  std::string error;
};

// The data folder and its logs folder belong to the user alone: made with mode 0700 when
// missing (the folders above the data folder the usual way), and a logs folder of ours that
// others may open is closed to them.
std::expected<void, Unwritable> make_private_folders(const std::filesystem::path& data_dir) {
  const auto logs = logs_dir(data_dir);
  auto fail = [](const std::filesystem::path& path, int err) {
    return std::unexpected(Unwritable{path, std::strerror(err)});
  };
  std::error_code ec;
  if (data_dir.has_parent_path()) std::filesystem::create_directories(data_dir.parent_path(), ec);
  for (const auto& dir : {data_dir, logs}) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(dir, errno);
  }
  struct stat st {};
  if (::stat(logs.c_str(), &st) != 0) return fail(logs, errno);
  if (!S_ISDIR(st.st_mode)) return fail(logs, ENOTDIR);
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::chmod(logs.c_str(), 0700);
  return {};
}

// Log files written before files were made private: closed to others at start-up.
void tighten_log_files(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
      ::chmod(entry.path().c_str(), st.st_mode & 0700);
    }
  }
}

// The first event for the files: makes the folders and opens the day's file. Returns the
// writer to hand the line to, or nullptr when there are no files (then, once, a warning
// that names what could not be written; events go to standard error only).
FileWriter* open_files(FileWriter* writer, std::int64_t today) {
  Unwritable unwritable;
  {
    std::lock_guard lock(g_open_mutex);
    if (writer->running()) return writer;
    if (g_writer.load(std::memory_order_acquire) != writer) return nullptr;
    const auto dir = logs_dir(*g_data_dir);
    if (auto made = make_private_folders(*g_data_dir); !made) {
      unwritable = made.error();
    } else if (auto begun = writer->begin(today); !begun) {
      // Released by its guard meanwhile: no files, nothing to report.
      if (writer->stopped()) return nullptr;
      unwritable = {dir / daily_file_name(today), begun.error()};
    } else {
      tighten_log_files(dir);
      return writer;
    }
    g_writer.store(nullptr, std::memory_order_release);
  }
  // A read-only data folder still lets every command read: go on without files.
  LOG_WARN("kavrel::logging", "Log files unavailable, logging to standard error only",
           field("path", unwritable.path.string()), field("error", unwritable.error));
  return nullptr;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          append_hex_escape(out, c);
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          // C1 control characters U+0080..U+009F.
          append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

bool enabled(Level level, std::string_view target) {
  if (const Filter* filter = g_filter.load(std::memory_order_acquire)) {
    return filter->enabled(level, target);
  }
  return level <= Level::Info || (level == Level::Debug && target_matches(target, "kavrel"));
}

void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields) {
  const TimePoint time = detail::now();
  FileWriter* writer = g_writer.load(std::memory_order_acquire);
  if (writer != nullptr && !writer->running()) writer = open_files(writer, utc_day(time));
  const bool color = use_color();
#if KAVREL_TEST_HOOKS
  const test_hooks::EventTap tap = detail::g_event_tap.load(std::memory_order_acquire);
  const bool captured = tap != nullptr;
#else
  constexpr bool captured = false;
#endif

  std::string plain;
  if (!color || writer != nullptr || captured) {
    plain = format_line(time, level, target, message, fields, false);
  }
  if (color) {
    write_stderr(format_line(time, level, target, message, fields, true));
  } else {
    write_stderr(plain);
  }
#if KAVREL_TEST_HOOKS
  if (captured) tap(level, target, message, fields, plain);
#endif
  if (writer != nullptr) writer->submit(std::move(plain), utc_day(time));
}

// ---- init_logging and the guard ----------------------------------------------------------

WriterGuard::WriterGuard(WriterGuard&& other) noexcept : writer_(other.writer_) {
  other.writer_ = nullptr;
}

WriterGuard& WriterGuard::operator=(WriterGuard&& other) noexcept {
  if (this != &other) {
    release();
    writer_ = other.writer_;
    other.writer_ = nullptr;
  }
  return *this;
}

WriterGuard::~WriterGuard() { release(); }

void WriterGuard::release() {
  if (writer_ == nullptr) return;
  FileWriter* expected = writer_;
  g_writer.compare_exchange_strong(expected, nullptr);
  writer_->stop();
  writer_ = nullptr;  // the writer itself stays allocated: other threads may still hold it
}

std::uint64_t WriterGuard::dropped_lines() const { return writer_ ? writer_->dropped() : 0; }
std::uint64_t WriterGuard::written_lines() const { return writer_ ? writer_->written() : 0; }

std::filesystem::path logs_dir(const std::filesystem::path& data_dir) { return data_dir / "logs"; }

std::expected<WriterGuard, std::string> try_init_logging(const std::filesystem::path& data_dir) {
  if (g_installed.exchange(true)) {
    return std::unexpected(std::string("failed to set global default subscriber"));
  }
  // Kept for the life of the process (see g_writer).
  static FileWriter* kept = nullptr;
  kept = FileWriter::idle(logs_dir(data_dir)).release();
  g_data_dir = new std::filesystem::path(data_dir);

  static const Filter* filter = nullptr;  // parsed once; installing twice is refused above
  filter = new Filter(Filter::from_env_value(std::getenv("KAVREL_LOG")));
  g_color.store(color_from_env() ? 1 : 0, std::memory_order_relaxed);
  g_filter.store(filter, std::memory_order_release);
  g_writer.store(kept, std::memory_order_release);
  // Where the logger's own warning can show, the files open now, so that a folder that can't
  // take them is reported at start-up even by a run that logs nothing else. Otherwise
  // (KAVREL_LOG=off or error) nothing is opened or started before the first line.
  if (filter->enabled(Level::Warn, "kavrel::logging")) open_files(kept, utc_day(detail::now()));
  return WriterGuard(kept);
}

WriterGuard init_logging(const std::filesystem::path& data_dir) {
  auto guard = try_init_logging(data_dir);
  if (!guard) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", guard.error().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*guard);
}

}  // namespace kavrel::logging
