// Where the data lives. Without a usable HOME the data must not land in a folder another
// user could have made (a shared /tmp path), so we take the account's home first and only
// then a private, ownership-checked folder.
#include "settings/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "logging/log.h"
#include "settings/settings.h"
#include "text/text.h"

namespace kavrel::settings {

namespace fs = std::filesystem;

namespace detail {

std::optional<fs::path> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    if (buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  std::string home = found->pw_dir;
  if (home.empty() || home.front() != '/' || !text::is_valid_utf8(home)) return std::nullopt;
  return fs::path(home);
}

bool ensure_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

fs::path private_fallback_home(const fs::path& tmp) {
  const fs::path preferred = tmp / ("kavrel-" + std::to_string(::geteuid()));
  if (ensure_private_dir(preferred)) return preferred;

  // Made once per process (and base folder), so every call agrees on it.
  static std::mutex mutex;
  static std::optional<std::pair<fs::path, fs::path>> fresh;  // preferred, chosen
  std::lock_guard lock(mutex);
  if (fresh && fresh->first == preferred && ensure_private_dir(fresh->second)) {
    return fresh->second;
  }
  std::string pattern = (tmp / ("kavrel-" + std::to_string(::geteuid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) {
    fresh.emplace(preferred, fs::path(pattern));
    LOG_WARN("kavrel::settings", "Data folder is not private, using a temporary one",
             logging::field("rejected", preferred.string()), logging::field("path", pattern));
  } else {
    fresh.emplace(preferred, fs::path("/dev/null/kavrel"));
    LOG_ERROR("kavrel::settings", "No private data folder available",
              logging::field("rejected", preferred.string()));
  }
  return fresh->second;
}

}  // namespace detail

void secure_data_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  ::mkdir(dir.c_str(), 0700);
  // Only what is ours and what is what it should be: not a link, not another user's file.
  auto tighten = [](const fs::path& path, bool folder, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), mode);
  };
  tighten(dir, true, 0700);
  tighten(dir / kSettingsFileName, false, 0600);
}

fs::path app_data_dir() {
  fs::path home;
  const char* value = std::getenv("HOME");
  if (value != nullptr && text::is_valid_utf8(value)) {
    home = value;
  } else if (auto account = detail::account_home()) {
    home = *account;
  } else {
    home = detail::private_fallback_home("/tmp");
  }
  return home / "Library" / "Application Support" / kAppIdentifier;
}

}  // namespace kavrel::settings
