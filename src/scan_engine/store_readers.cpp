// The real store readers behind every empty member of a scan's reader table.
#include "gp_http/gp_http.h"
#include "scan_engine/scan.h"
#include "scraper/app_store.h"
#include "scraper/gp_cookie_bootstrap.h"
#include "scraper/volume.h"

namespace kavrel::scan_engine {

// Fills only the empty members, so a reader the caller supplied is kept. The lambdas hold
// references to cookies, sleeper and rng, so these three must outlive the returned table and its
// copies.
StoreReaders with_real_readers(StoreReaders readers, runtime::Sleeper& sleeper, runtime::Rng& rng,
                               gp_http::CookieCache& cookies) {
  if (!readers.search_google_play)
    readers.search_google_play = [&cookies](std::string_view keyword, std::string_view language) {
      return gp_http::search_google_play_http(cookies, keyword, language);
    };
  if (!readers.search_app_store)
    readers.search_app_store = [&sleeper, &rng](std::string_view keyword,
                                                std::string_view language) {
      scraper::SearchOptions options;
      // The options are built anew for each call, but point to the shared sleeper and generator
      // captured above.
      options.sleeper = &sleeper;
      options.rng = &rng;
      return scraper::search_app_store(keyword, language, options);
    };
  // Only looks into the cache that the other Google Play readers use; it fetches nothing.
  if (!readers.gp_cookies_cached)
    readers.gp_cookies_cached = [&cookies] { return cookies.get().has_value(); };
  if (!readers.bootstrap_gp_cookies)
    readers.bootstrap_gp_cookies = [&cookies](const std::optional<std::string>& chrome_path,
                                              bool headless) {
      return scraper::bootstrap_gp_cookies(cookies, chrome_path, headless);
    };
  if (!readers.fetch_gp_app_detail)
    readers.fetch_gp_app_detail = [&cookies](std::string_view app_id, std::string_view language) {
      return gp_http::fetch_gp_app_detail(cookies, app_id, language);
    };
  if (!readers.fetch_gp_reviews)
    readers.fetch_gp_reviews = [&cookies](std::string_view app_id, std::string_view language,
                                          std::uint8_t sort, std::uint32_t count) {
      return gp_http::fetch_gp_reviews(cookies, app_id, language, sort, count);
    };
  if (!readers.fetch_app_store_detail)
    readers.fetch_app_store_detail = [](std::string_view app_id, std::string_view language) {
      return scraper::fetch_app_store_detail(app_id, language);
    };
  if (!readers.google_play_suggestions)
    readers.google_play_suggestions = [](std::string_view term, std::string_view language) {
      return scraper::get_google_play_suggestions(term, language);
    };
  // Must come after google_play_suggestions is filled, or it would capture an empty reader. A
  // suggestions reader supplied by the caller thus also feeds the volume estimate. It is captured
  // by copy because readers is a local parameter that is gone after the return.
  if (!readers.estimate_gp_volume)
    readers.estimate_gp_volume = [suggestions = readers.google_play_suggestions](
                                     std::string_view keyword, std::string_view language,
                                     runtime::Sleeper& sleeper, runtime::Rng& rng) {
      return scraper::estimate_gp_volume(keyword, language, suggestions, sleeper, rng);
    };
  // Both volume readers use the sleeper and rng passed with each call, not those given to
  // with_real_readers, so a caller such as step 5 can pass a sleeper whose waits end early.
  if (!readers.estimate_as_volume)
    readers.estimate_as_volume = [](std::string_view keyword, std::string_view language,
                                    runtime::Sleeper& sleeper, runtime::Rng& rng) {
      return scraper::estimate_as_volume(keyword, language, sleeper, rng);
    };
  return readers;
}

}  // namespace kavrel::scan_engine
