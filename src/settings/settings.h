// The data folder, and the settings file the front end writes into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kavrel::settings {

// The application's identifier, the last part of the data folder.
inline constexpr std::string_view kAppIdentifier = "com.kavrel.app";
// The settings file inside the data folder.
inline constexpr std::string_view kSettingsFileName = "settings.json";

// The settings the back end reads from settings.json (keys in camelCase there); every
// member starts at its default.
struct AppSettings {
  std::string api_base_url = "http://localhost:11434/v1";
  std::string api_key;
  std::string model_name = "llama3";
  std::string provider_type = "ollama";
  std::string chrome_path;  // empty: look for an installed Chrome-family browser
  bool headless = true;
  bool cli_auth_enabled = true;
  std::uint32_t competitor_cache_days = 7;

  bool operator==(const AppSettings&) const = default;
};

// $HOME/Library/Application Support/com.kavrel.app; an empty HOME gives that path relative
// to the working folder. When HOME is unset or not UTF-8, the user account's home folder
// stands in for it, and only without one a private folder of this user under /tmp
// (/tmp/kavrel-<uid>, mode 0700, checked to be ours). Only builds the path.
std::filesystem::path app_data_dir();

// Keeps the data folder to its user: makes it (mode 0700, the folders above it the usual way)
// when missing, and closes an existing folder and settings file of ours that group or others
// may open (0700, 0600). Best effort, for start-up: a folder that can't be made or changed
// (a read-only disk) is left to the steps that use it, whose messages name it.
void secure_data_dir(const std::filesystem::path& dir);

// Reads <data folder>/settings.json anew. Never fails: a missing or unreadable file, or one
// that is not a valid settings object, gives the defaults (and a log event saying which).
AppSettings load_settings();

}  // namespace kavrel::settings
