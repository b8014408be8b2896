// Making the command-line link, directly as root or through pkexec.
#include "cli_install/cli_install.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "logging/log.h"
#include "platform/process.h"
#include "text/text.h"

namespace kavrel::cli_install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "kavrel::cli_install";

std::expected<fs::path, std::string> executable_of(const Installer& installer) {
  return installer.executable_path ? installer.executable_path() : current_executable();
}

bool acts_as_root(const Installer& installer) {
  return installer.as_root.value_or(::geteuid() == 0);
}

// Whether `link` is a symbolic link to `executable`: the same text, or (for a relative
// target, or one through another link) the same file.
bool points_at(const fs::path& link, const fs::path& executable) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return false;
  if (target == executable) return true;
  const fs::path resolved = target.is_absolute() ? target : link.parent_path() / target;
  return fs::equivalent(resolved, executable, ec) && !ec;
}

bool folder_exists(const fs::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0;
}

std::string system_error_text(int error) { return std::generic_category().message(error); }

// A path as a log line shows it: plain, or quoted and escaped when it holds a control
// character (a line feed in a folder name must not start a forged log line).
std::string loggable(const fs::path& path) {
  const std::string& text = path.native();
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return logging::quoted(text);
  }
  return text;
}

// As root: the folder, then a new link under a temporary name renamed over the link path,
// so whatever stood there (another link, a file) is replaced in one step.
std::expected<void, std::string> make_folder_directly(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(
        fmt::format("Failed: cannot create {}: {}", folder.string(), ec.message()));
  }
  return {};
}

std::expected<void, std::string> make_link_directly(const fs::path& executable,
                                                    const fs::path& link) {
  const fs::path temporary =
      link.parent_path() / fmt::format(".{}.new-{}", link.filename().string(), ::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(executable.c_str(), temporary.c_str()) != 0) {
    return std::unexpected(
        fmt::format("Failed: cannot create {}: {}", link.string(), system_error_text(errno)));
  }
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(
        fmt::format("Failed: cannot create {}: {}", link.string(), system_error_text(error)));
  }
  return {};
}

}  // namespace

fs::path without_deleted_mark(fs::path path) {
  constexpr std::string_view kDeleted = " (deleted)";
  std::error_code ec;
  if (!path.native().ends_with(kDeleted) || fs::exists(path, ec)) return path;
  std::string text = path.native();
  text.resize(text.size() - kDeleted.size());
  return fs::path(std::move(text));
}

std::expected<fs::path, std::string> current_executable() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return without_deleted_mark(std::move(path));
}

std::expected<void, std::string> run_privileged(const std::string& pkexec,
                                                const std::vector<std::string>& command) {
  auto child = platform::Process::spawn(pkexec, command);
  if (!child) return std::unexpected("Failed to run pkexec: " + child.error());
  const platform::ExitStatus status = child->wait();
  if (status.code == 0) return {};
  if (status.code == kPkexecDismissed) return std::unexpected(std::string(kCancelled));
  std::string detail = text::from_utf8_lossy(child->stderr_tail());
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  if (detail.empty()) detail = status.describe();
  return std::unexpected("Failed: " + detail);
}

std::expected<std::string, std::string> install(const Installer& installer) {
  auto executable = executable_of(installer);
  if (!executable) return std::unexpected("Could not determine app path: " + executable.error());
  const fs::path& link = installer.link_path;
  if (points_at(link, *executable)) return std::string(kAlreadyInstalled);

  const bool as_root = acts_as_root(installer);
  const fs::path folder = link.parent_path();
  if (!folder_exists(folder)) {
    auto made = as_root ? make_folder_directly(folder)
                        : run_privileged(installer.pkexec,
                                         {installer.mkdir_tool, "-p", "--", folder.string()});
    if (!made) return std::unexpected(std::move(made.error()));
  }

  // -n: a link that points at a folder is replaced, not followed into.
  auto linked = as_root
                    ? make_link_directly(*executable, link)
                    : run_privileged(installer.pkexec, {installer.ln_tool, "-s", "-f", "-n", "--",
                                                        executable->string(), link.string()});
  if (!linked) return std::unexpected(std::move(linked.error()));
  // ln succeeds without replacing a real folder at the link path (it links inside it).
  if (!points_at(link, *executable)) {
    return std::unexpected(fmt::format("Failed: {} does not point to {} after linking",
                                       link.string(), executable->string()));
  }

  LOG_INFO(kLogTarget,
           fmt::format("Created CLI symlink: {} → {}", loggable(link), loggable(*executable)));
  return std::string(kInstalled);
}

InstallStatus status(const Installer& installer) {
  InstallStatus out{false, installer.link_path.string(), std::string(kPlatform)};
  if (auto executable = executable_of(installer)) {
    out.installed = points_at(installer.link_path, *executable);
  }
  return out;
}

}  // namespace kavrel::cli_install
