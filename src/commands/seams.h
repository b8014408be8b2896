// What the commands reach the browser, the scan engine and the clock through. The window
// application uses the real ones; a test registers a `CommandSeams` in the shell's shared
// state and fills the members it wants to script (an empty member means the real one).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gp_http/cookies.h"
#include "platform/shell.h"
#include "runtime/seams.h"
#include "scan_engine/scan.h"
#include "scraper/scraper_session.h"

namespace kavrel::db {
class Database;
}

namespace kavrel::commands {

// One browser of one command, for reading pages as Markdown.
class PageBrowser {
 public:
  virtual ~PageBrowser() = default;
  // Opens `url`, lets it render and returns its main text as Markdown (possibly empty).
  virtual std::expected<std::string, std::string> fetch_url_as_markdown(const std::string& url) = 0;
  // Ends the browser. Safe while a fetch runs on another thread (that fetch then fails
  // soon), and more than once.
  virtual void close() = 0;
};

struct CommandSeams {
  // Starts a browser: the browser path (absent: detection) and the headless flag.
  using LaunchBrowser = std::function<std::expected<std::shared_ptr<PageBrowser>, std::string>(
      const std::optional<std::string>& chrome_path, bool headless)>;
  // Runs one whole scan (blocking).
  using RunScan = std::function<scan_engine::ScanResult(const scan_engine::ScanRequest&,
                                                        db::Database&, scan_engine::ScanListener&)>;
  using DetectChrome = std::function<std::optional<std::string>()>;

  LaunchBrowser launch_browser;  // scraper::Scraper::launch
  RunScan run_scan;              // scan_engine::run_full_scan with the real store readers
  DetectChrome detect_chrome;    // scraper::detect_chrome
  // The waits of the scan command's stop watcher; runtime::default_sleeper() when null.
  // Not owned: it must outlive the commands that use it.
  runtime::Sleeper* sleeper = nullptr;
};

// The real browser behind PageBrowser: scraper::Scraper::launch with these options.
CommandSeams::LaunchBrowser scraper_launcher(scraper::ScraperOptions options = {});

// The window application's Google Play cookies, in its shared state: the scans of the window
// (and its other store reads) share them, so the browser bootstrap runs once between them.
std::shared_ptr<gp_http::CookieCache> window_cookies(platform::App& app);

// The seams registered in the application's shared state, every empty member (or all of
// them, when none are registered) filled with the real one.
CommandSeams resolved_seams(platform::App& app);

}  // namespace kavrel::commands
