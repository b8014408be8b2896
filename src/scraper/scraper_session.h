// One automation browser session: a Chrome-family browser started on the private profile
// with a fixed command line, and our DevTools connection to it. Every user launches its
// own session, uses it and closes it; sessions are never pooled.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runtime/cancel.h"
#include "scraper/browser_launcher.h"
#include "scraper/cdp_client.h"
#include "scraper/chrome_discovery.h"

namespace kavrel::scraper {

inline constexpr const char* kChromeNotFound =
    "Chrome not found. Please install Chrome or set the path in Settings.";

struct ScraperOptions {
  // Command limit, poll pacing and the sleeper for every fixed wait of the session.
  LaunchSettings launch;
  // Where to look for a browser when no path is given; default_chrome_search() when null.
  // Not owned.
  const ChromeSearch* chrome_search = nullptr;
};

// The browser's switches for a session, in order. The sandbox switches are only given
// when running as root (the browser refuses to start as root with its sandbox on).
std::vector<std::string> chrome_arguments(std::uint16_t port,
                                          const std::filesystem::path& profile_dir, bool headless,
                                          bool as_root);

// The program and arguments: the browser itself, or "/usr/bin/arch -arm64 <browser> ..."
// on Apple silicon.
BrowserCommand chrome_command(const std::string& browser_path, std::uint16_t port,
                              const std::filesystem::path& profile_dir, bool headless,
                              bool apple_silicon, bool as_root);

// The browser program a launch may start: `path` must name an executable regular file
// (symbolic links followed). A relative path is taken from the current folder and made
// absolute, so that it is never looked up on PATH. Errors are the system's texts
// ("No such file or directory", "Permission denied") or "Is a directory".
std::expected<std::string, std::string> checked_browser_program(const std::string& path);

class Scraper {
 public:
  // Repairs the profile, finds the browser (the given path unless absent or empty, else
  // detection), starts it, connects, and gives it half a second to settle. The browser is
  // started from an argument vector, never through a shell, and only when its path names an
  // executable regular file (checked_browser_program).
  // Errors: "Chrome not found. Please install Chrome or set the path in Settings.",
  // "Failed to launch Chrome: {}", "Could not get CDP WebSocket URL from Chrome after 30s",
  // "Chrome exited before its DevTools endpoint answered (...)" (exited_message),
  // "Failed to connect to Chrome CDP: {}". Nothing is left running after a failure.
  static std::expected<Scraper, std::string> launch(const std::optional<std::string>& chrome_path,
                                                    bool headless,
                                                    const ScraperOptions& options = {});

  Scraper(Scraper&&) noexcept = default;
  Scraper& operator=(Scraper&&) noexcept = default;
  // A session dropped without close() still kills its browser.
  ~Scraper() = default;

  // Drops the DevTools connection, then kills the browser and waits for it. Never fails;
  // the session is closed afterwards (calling it again does nothing). Safe to call from
  // another thread while fetch_url_as_markdown runs: the fetch then ends early with an
  // error instead of waiting out its render time.
  void close();

  cdp::Browser& browser() { return launched_.browser; }
  platform::Process& chrome_process() { return launched_.process; }
  const ScraperOptions& options() const { return options_; }

  // Opens `url` in a new page, lets it render, converts its main content to light
  // Markdown inside the page, closes the page and returns the text (empty when the page
  // had nothing to say). Errors: "Failed to open page: {}", "Failed to extract content: {}",
  // "Failed to close page: {}".
  std::expected<std::string, std::string> fetch_url_as_markdown(const std::string& url);

 private:
  Scraper(LaunchedBrowser launched, ScraperOptions options)
      : launched_(std::move(launched)), options_(options) {}

  LaunchedBrowser launched_;
  ScraperOptions options_;
  // Set by close(): cuts a fetch's render wait short.
  runtime::CancelToken closing_;
  // One close at a time (held through a pointer so that sessions stay movable).
  std::unique_ptr<std::mutex> close_mutex_ = std::make_unique<std::mutex>();
};

// The page-to-Markdown expression evaluated in the page.
extern const char* const kPageToMarkdownScript;

}  // namespace kavrel::scraper
