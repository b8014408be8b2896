// The steps of app_data_dir's fallbacks, separate so they can be tested.
#pragma once

#include <filesystem>
#include <optional>

namespace kavrel::settings::detail {

// The home folder of the account running the process, when it has a usable one (absolute,
// UTF-8).
std::optional<std::filesystem::path> account_home();

// True when `dir` is a folder only this user controls: created with mode 0700 when missing;
// an existing one must be a real folder (not a symbolic link) owned by this user and closed
// to group and others.
bool ensure_private_dir(const std::filesystem::path& dir);

// The home stand-in of last resort under `tmp`: `tmp`/kavrel-<uid> when it is private;
// otherwise a fresh folder of our own made once per process (its data doesn't outlive the
// process); if even that fails, a path under /dev/null, where nothing can be created.
std::filesystem::path private_fallback_home(const std::filesystem::path& tmp);

}  // namespace kavrel::settings::detail
