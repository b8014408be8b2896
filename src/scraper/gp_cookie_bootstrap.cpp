#include "scraper/gp_cookie_bootstrap.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "net/hosts.h"

namespace kavrel::scraper {

namespace {
constexpr const char* kTarget = "kavrel::scraper";
}

const char* const kConsentScript = R"JS((() => {
  for (const button of document.querySelectorAll('button')) {
    const text = (button.textContent || '').toLowerCase();
    if (text.includes('accept') || text.includes('agree') || text.includes('consent')) {
      button.click();
      break;
    }
  }
})())JS";

std::string cookie_header(const std::vector<cdp::Cookie>& cookies) {
  std::string header;
  for (const auto& cookie : cookies) {
    if (!header.empty()) header += "; ";
    header += fmt::format("{}={}", cookie.name, cookie.value);
  }
  return header;
}

std::expected<std::string, std::string> bootstrap_gp_cookies(
    gp_http::CookieCache& cookies, const std::optional<std::string>& chrome_path, bool headless,
    const ScraperOptions& options) {
  auto turn = cookies.begin_bootstrap();
  if (auto cached = turn.cached()) {
    LOG_DEBUG(kTarget, "Using cached GP cookies");
    return *cached;
  }
  LOG_INFO(kTarget, "Bootstrapping GP cookies via Chrome...");

  // On every early return below the session is dropped, which kills the browser.
  auto session = Scraper::launch(chrome_path, headless, options);
  if (!session) return std::unexpected(session.error());

  auto page = session->browser().new_page(net::host(net::HostName::GooglePlay) + "/store/apps");
  if (!page) return std::unexpected(fmt::format("Failed to open GP page: {}", page.error()));

  runtime::Sleeper& sleeper =
      options.launch.sleeper ? *options.launch.sleeper : runtime::default_sleeper();
  sleeper.sleep_for(std::chrono::seconds(3));
  // Whatever the prompt does (or whether there is one), the cookies are read next.
  (void)page->evaluate(kConsentScript);
  sleeper.sleep_for(std::chrono::seconds(1));

  auto read = page->get_cookies();
  if (!read) return std::unexpected(fmt::format("CDP GetCookies failed: {}", read.error()));
  std::string header = cookie_header(*read);
  LOG_INFO(kTarget, "GP cookies bootstrapped", logging::field("cookie_count", read->size()));
  session->close();

  turn.store(header);
  return header;
}

}  // namespace kavrel::scraper
