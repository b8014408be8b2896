#include "scraper/scraper_session.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "logging/log.h"

namespace kavrel::scraper {

namespace {
constexpr const char* kTarget = "kavrel::scraper";
}

std::vector<std::string> chrome_arguments(std::uint16_t port,
                                          const std::filesystem::path& profile_dir, bool headless,
                                          bool as_root) {
  // No "--remote-allow-origins=*": our client sends no Origin header, and the switch
  // would let any page the browser opens drive it through the DevTools socket.
  std::vector<std::string> args = {
      fmt::format("--remote-debugging-port={}", port),
      fmt::format("--user-data-dir={}", profile_dir.string()),
      "--window-size=1280,900",
      "--no-first-run",
      "--no-default-browser-check",
  };
  if (as_root) {
    args.emplace_back("--no-sandbox");
    args.emplace_back("--disable-setuid-sandbox");
  }
  for (const char* a : {
           "--disable-background-networking",
           "--enable-features=NetworkService,NetworkServiceInProcess",
           "--disable-background-timer-throttling",
           "--disable-backgrounding-occluded-windows",
           "--disable-breakpad",
           "--disable-client-side-phishing-detection",
           "--disable-component-extensions-with-background-pages",
           "--disable-default-apps",
           "--disable-dev-shm-usage",
           "--disable-extensions",
           "--disable-features=TranslateUI,ChromeWhatsNewUI,OptimizationHints,MediaRouter",
           "--disable-hang-monitor",
           "--disable-ipc-flooding-protection",
           "--disable-popup-blocking",
           "--disable-prompt-on-repost",
           "--disable-renderer-backgrounding",
           "--disable-sync",
           "--force-color-profile=srgb",
           "--metrics-recording-only",
           "--password-store=basic",
           "--use-mock-keychain",
           "--disable-blink-features=AutomationControlled",
           "--disable-gpu",
           "--disable-translate",
           "--disable-crash-reporter",
           "--hide-crash-restore-bubble",
           "--disable-component-update",
           // The browser reaches no server on its own: no reliability reports, no pings.
           "--disable-domain-reliability",
           "--no-pings",
       }) {
    args.emplace_back(a);
  }
  if (headless) {
    args.emplace_back("--headless=new");
    args.emplace_back("--hide-scrollbars");
    args.emplace_back("--mute-audio");
  }
  args.emplace_back("--new-window");
  args.emplace_back("about:blank");
  return args;
}

BrowserCommand chrome_command(const std::string& browser_path, std::uint16_t port,
                              const std::filesystem::path& profile_dir, bool headless,
                              bool apple_silicon, bool as_root) {
  BrowserCommand command;
  command.port = port;
  auto args = chrome_arguments(port, profile_dir, headless, as_root);
  if (apple_silicon) {
    command.program = "/usr/bin/arch";
    command.args = {"-arm64", browser_path};
    command.args.insert(command.args.end(), args.begin(), args.end());
  } else {
    command.program = browser_path;
    command.args = std::move(args);
  }
  return command;
}

std::expected<std::string, std::string> checked_browser_program(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::string(std::strerror(EISDIR)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(std::strerror(EACCES)));
  if (::access(path.c_str(), X_OK) != 0) return std::unexpected(std::string(std::strerror(errno)));
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(ec.message());
  return absolute.string();
}

std::expected<Scraper, std::string> Scraper::launch(const std::optional<std::string>& chrome_path,
                                                    bool headless, const ScraperOptions& options) {
  auto profile = chrome_profile_dir();
  cleanup_profile(profile);

  std::optional<std::string> browser_path;
  if (chrome_path && !chrome_path->empty()) {
    browser_path = *chrome_path;
  } else {
    browser_path = options.chrome_search ? detect_chrome(*options.chrome_search) : detect_chrome();
  }
  if (!browser_path) return std::unexpected(kChromeNotFound);
  // The path may come from the page or the settings file: only an executable file is
  // started, and never a name that PATH would resolve to something else.
  auto program = checked_browser_program(*browser_path);
  if (!program) return std::unexpected(LaunchError{LaunchStage::Spawn, program.error()}.message());
  browser_path = std::move(*program);

  std::uint16_t port = find_free_port();
  LOG_INFO(kTarget, "Launching Chrome", logging::field("port", port),
           logging::field("chrome", *browser_path), logging::field("headless", headless));

  bool apple_silicon = is_macos_arm64();
  if (apple_silicon) LOG_INFO(kTarget, "Apple Silicon detected, launching Chrome via arch -arm64");
  auto command =
      chrome_command(*browser_path, port, profile, headless, apple_silicon, ::geteuid() == 0);

  auto launched = launch_browser(command, options.launch);
  if (!launched) return std::unexpected(launched.error().message());

  runtime::Sleeper& sleeper =
      options.launch.sleeper ? *options.launch.sleeper : runtime::default_sleeper();
  sleeper.sleep_for(std::chrono::milliseconds(500));
  return Scraper(std::move(*launched), options);
}

void Scraper::close() {
  if (!close_mutex_) return;  // moved from
  std::lock_guard lock(*close_mutex_);
  launched_.shutdown();
  // After the connection is gone, so that a fetch woken here fails instead of reading on.
  closing_.cancel();
}

}  // namespace kavrel::scraper
