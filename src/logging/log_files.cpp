// Reading, measuring and clearing the log folder for the user.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "logging/log.h"
#include "text/text.h"

namespace kavrel::logging {

namespace {

namespace fs = std::filesystem;

// The folder's entry names in listing order, or the system's error text.
std::expected<std::vector<std::string>, std::string> list_names(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) break;  // the end, or an entry that can't be read: keep what we have
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  ::closedir(d);
  return names;
}

bool folder_exists(const fs::path& dir) {
  struct stat st {};
  // A failed stat counts as a missing folder whatever the reason. Something that exists but is not
  // a folder passes here and is reported by opendir instead.
  return ::stat(dir.c_str(), &st) == 0;
}

// The part after the last dot; a name that starts with its only dot has none.
bool has_log_extension(std::string_view name) {
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A name such as ".log" has its only dot at position 0 and so counts as having no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "log";
}

bool is_log_name(std::string_view name) {
  // Daily files need the second test: "kavrel.log.2025-03-01" has the extension "2025-03-01", not
  // "log".
  return has_log_extension(name) || name.find("kavrel") != std::string_view::npos;
}

std::string listing_error(const std::string& system_error) {
  return "Failed to read logs directory: " + system_error;
}

}  // namespace

std::expected<std::string, std::string> read_logs(const fs::path& data_dir, std::uint64_t budget) {
  const fs::path dir = logs_dir(data_dir);
  if (!folder_exists(dir)) return std::string();
  auto names = list_names(dir);
  if (!names) return std::unexpected(listing_error(names.error()));

  struct Candidate {
    fs::path path;
    std::optional<struct timespec> mtime;
  };
  std::vector<Candidate> files;
  for (const auto& name : *names) {
    if (!is_log_name(name)) continue;
    Candidate c{dir / name, std::nullopt};
    struct stat st {};
    // A file whose stat fails stays a candidate without a time; whether it can be read is settled
    // later.
    if (::stat(c.path.c_str(), &st) == 0) c.mtime = st.st_mtim;
    files.push_back(std::move(c));
  }
  std::stable_sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
    // Files without a time go last. Two of them compare as equal, which keeps the ordering valid
    // for the sort and leaves them in listing order.
    if (!a.mtime || !b.mtime) return a.mtime.has_value() && !b.mtime.has_value();
    if (a.mtime->tv_sec != b.mtime->tv_sec) return a.mtime->tv_sec > b.mtime->tv_sec;
    return a.mtime->tv_nsec > b.mtime->tv_nsec;
  });

  std::string out;
  std::uint64_t used = 0;
  for (const auto& file : files) {
    if (used >= budget) break;
    auto content = text::read_utf8_file(file.path);
    // A skipped file uses none of the budget, so older files can still fill it.
    if (!content) continue;
    const std::uint64_t remaining = budget - used;
    // With a budget of 100 and files of 60 and 70 bytes, newest first, the first is taken whole
    // and 40 remain; the second then gives at most its last 40 bytes and ends the loop. The result
    // therefore runs from newest file to oldest, not in time order.
    if (content->size() <= remaining) {
      out += *content;
      used += content->size();
    } else {
      out += text::cut_suffix_bytes(*content, static_cast<std::size_t>(remaining));
      break;
    }
  }
  return out;
}

std::uint64_t logs_size(const fs::path& data_dir) {
  const fs::path dir = logs_dir(data_dir);
  auto names = list_names(dir);
  if (!names) return 0;
  std::uint64_t total = 0;
  for (const auto& name : *names) {
    struct stat st {};
    // lstat measures a link itself, not its target. A subfolder adds the size of its own entry,
    // since its contents are not visited.
    if (::lstat((dir / name).c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

std::expected<std::uint64_t, std::string> clear_logs(const fs::path& data_dir) {
  const fs::path dir = logs_dir(data_dir);
  if (!folder_exists(dir)) return 0;
  auto names = list_names(dir);
  if (!names) return std::unexpected(listing_error(names.error()));
  std::uint64_t total = 0;
  // The names were collected before the first unlink, so deleting does not disturb a folder
  // listing in progress.
  for (const auto& name : *names) {
    const fs::path path = dir / name;
    struct stat st {};
    // Subfolders, special files and names that vanished since the listing are passed over without
    // an error.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    total += static_cast<std::uint64_t>(st.st_size);
    ::unlink(path.c_str());
  }
  return total;
}

}  // namespace kavrel::logging
