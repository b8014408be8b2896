// Installing the command-line tool: a symbolic link /usr/local/bin/kavrel to this very
// executable, so that `kavrel` works in any terminal. Writing there needs the
// administrator: as root the link is made directly, otherwise through pkexec (polkit asks
// for consent). Children get an argument vector, never a shell line, so no character of a
// path can turn into a command.
//
// The link is the only state; nothing here removes it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::cli_install {

inline constexpr std::string_view kLinkPath = "/usr/local/bin/kavrel";
inline constexpr std::string_view kPlatform = "linux";

inline constexpr std::string_view kAlreadyInstalled = "CLI command is already installed.";
inline constexpr std::string_view kInstalled =
    "CLI command installed! Open a new terminal and run: kavrel --help";
inline constexpr std::string_view kCancelled = "Installation cancelled.";

// pkexec's exit status when the user dismissed the authentication dialog.
inline constexpr int kPkexecDismissed = 126;

// Where the installer works and how it gains the rights; the defaults are the real ones,
// tests inject their own.
struct Installer {
  // The link to make; its parent is the folder created when missing.
  std::filesystem::path link_path{kLinkPath};
  // The running executable's path; by default read from /proc/self/exe.
  std::function<std::expected<std::filesystem::path, std::string>()> executable_path;
  // Whether to act directly instead of through pkexec; by default: the effective user is
  // root.
  std::optional<bool> as_root;
  // The privilege helper (a bare name is looked up on PATH) and the tools it starts (full
  // paths: pkexec runs them with a cleaned environment).
  std::string pkexec = "pkexec";
  std::string mkdir_tool = "/bin/mkdir";
  std::string ln_tool = "/bin/ln";
};

// The shape the settings page shows: members installed, path, platform in that order.
struct InstallStatus {
  bool installed = false;
  std::string path;
  std::string platform;

  bool operator==(const InstallStatus&) const = default;
};

// The running executable's path (/proc/self/exe). Error: the system's text.
std::expected<std::filesystem::path, std::string> current_executable();
// A program file replaced while it runs (an update) reads "<path> (deleted)" there; the
// link belongs to the path, where the new program now is. `path` without that mark when no
// file has the marked name.
std::filesystem::path without_deleted_mark(std::filesystem::path path);

// Makes the link unless it already points at the executable. Answers kAlreadyInstalled or
// kInstalled; errors: "Could not determine app path: {}", "Failed to run pkexec: {}",
// kCancelled, "Failed: {}" (the helper's standard error, or the system's text as root).
// Logs "Created CLI symlink: {} → {}" once the link stands.
std::expected<std::string, std::string> install(const Installer& installer = {});

// installed: a symbolic link at the link path that points at the running executable (the
// same text, or the same file). Never fails; an unreadable executable path reads as "not
// installed".
InstallStatus status(const Installer& installer = {});

// Runs one command as the administrator through pkexec and waits for it (the user answers
// polkit's prompt meanwhile). Errors: "Failed to run pkexec: {}", kCancelled, "Failed: {}".
std::expected<void, std::string> run_privileged(const std::string& pkexec,
                                                const std::vector<std::string>& command);

}  // namespace kavrel::cli_install
