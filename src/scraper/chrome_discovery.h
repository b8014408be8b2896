// What a browser launch needs before it starts: an installed Chrome-family browser, the
// machine's architecture, a free loopback port for the DevTools endpoint, and the private
// profile folder, repaired so that every launch finds a cleanly closed profile.
// None of these report errors: each has a sensible answer when the system says no.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::scraper {

// Where to look for a browser, in order of preference: fixed install locations (any
// file system object there counts), then program names looked up on PATH.
struct ChromeSearch {
  std::vector<std::filesystem::path> install_locations;
  std::vector<std::string> path_names;
};

// Google Chrome first, then Chromium, then Brave, at their usual Linux locations; then
// "google-chrome" and "chromium" on PATH.
const ChromeSearch& default_chrome_search();

// The first browser found, or nullopt.
std::optional<std::string> detect_chrome();
std::optional<std::string> detect_chrome(const ChromeSearch& search);

// True on a Mac with Apple silicon, where the browser is started through "arch -arm64".
bool is_macos_arm64();

// A port on 127.0.0.1 that was free a moment ago, or 9222 when none could be had.
std::uint16_t find_free_port();

// $HOME/.kavrel/chrome-profile (falling back to $USERPROFILE, then the current folder),
// created if missing; returned even when it could not be created.
std::filesystem::path chrome_profile_dir();

// Removes the lock files and the saved tabs a killed browser leaves in the profile, and
// marks its last exit as normal, so the next start neither refuses nor restores.
// Every file-system failure is ignored.
void cleanup_profile(const std::filesystem::path& profile_dir);

}  // namespace kavrel::scraper
