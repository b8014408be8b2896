#include "commands/seams.h"

#include <utility>

#include "db/database.h"
#include "scraper/chrome_discovery.h"

namespace kavrel::commands {

namespace {

// A scraper session as the commands see it. The session is shared with a fetch that may
// still run on another thread when the command closes it; Scraper::close is safe for that.
class ScraperBrowser final : public PageBrowser {
 public:
  explicit ScraperBrowser(scraper::Scraper session) : session_(std::move(session)) {}

  std::expected<std::string, std::string> fetch_url_as_markdown(const std::string& url) override {
    return session_.fetch_url_as_markdown(url);
  }
  void close() override { session_.close(); }

 private:
  scraper::Scraper session_;
};

}  // namespace

CommandSeams::LaunchBrowser scraper_launcher(scraper::ScraperOptions options) {
  return [options](const std::optional<std::string>& chrome_path,
                   bool headless) -> std::expected<std::shared_ptr<PageBrowser>, std::string> {
    auto session = scraper::Scraper::launch(chrome_path, headless, options);
    if (!session) return std::unexpected(std::move(session.error()));
    return std::make_shared<ScraperBrowser>(std::move(*session));
  };
}

std::shared_ptr<gp_http::CookieCache> window_cookies(platform::App& app) {
  // Registered on first use; the registry keeps the first value, so racing callers share one.
  app.state().manage(std::make_shared<gp_http::CookieCache>());
  return app.state().try_get<gp_http::CookieCache>();
}

CommandSeams resolved_seams(platform::App& app) {
  CommandSeams seams;
  if (auto registered = app.state().try_get<CommandSeams>()) seams = *registered;
  if (!seams.launch_browser) seams.launch_browser = scraper_launcher();
  if (!seams.run_scan) {
    seams.run_scan = [cookies = window_cookies(app)](const scan_engine::ScanRequest& request,
                                                     db::Database& database,
                                                     scan_engine::ScanListener& listener) {
      scan_engine::ScanSeams engine;
      engine.cookies = cookies.get();
      return scan_engine::run_full_scan(request, database, listener, engine);
    };
  }
  if (!seams.detect_chrome) seams.detect_chrome = [] { return scraper::detect_chrome(); };
  if (seams.sleeper == nullptr) seams.sleeper = &runtime::default_sleeper();
  return seams;
}

}  // namespace kavrel::commands
