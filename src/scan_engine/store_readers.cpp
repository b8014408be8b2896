#include "scan_engine/steps.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "gp_http/gp_http.h"
#include "scoring/scoring.h"
#include "scraper/app_store.h"
#include "scraper/gp_cookie_bootstrap.h"
#include "scraper/volume.h"
#include "text/text.h"

namespace kavrel::scan_engine {

StoreReaders with_real_readers(StoreReaders readers, runtime::Sleeper& sleeper, runtime::Rng& rng) {
  if (!readers.search_google_play)
    readers.search_google_play = [](std::string_view keyword, std::string_view language) {
      return gp_http::search_google_play_http(keyword, language);
    };
  if (!readers.search_app_store)
    readers.search_app_store = [&sleeper, &rng](std::string_view keyword,
                                                std::string_view language) {
      scraper::SearchOptions options;
      options.sleeper = &sleeper;
      options.rng = &rng;
      return scraper::search_app_store(keyword, language, options);
    };
  if (!readers.gp_cookies_cached)
    readers.gp_cookies_cached = [] { return gp_http::get_cached_gp_cookies().has_value(); };
  if (!readers.bootstrap_gp_cookies)
    readers.bootstrap_gp_cookies = [](const std::optional<std::string>& chrome_path,
                                      bool headless) {
      return scraper::bootstrap_gp_cookies(chrome_path, headless);
    };
  if (!readers.fetch_gp_app_detail)
    readers.fetch_gp_app_detail = [](std::string_view app_id, std::string_view language) {
      return gp_http::fetch_gp_app_detail(app_id, language);
    };
  if (!readers.fetch_gp_reviews)
    readers.fetch_gp_reviews = [](std::string_view app_id, std::string_view language,
                                  std::uint8_t sort, std::uint32_t count) {
      return gp_http::fetch_gp_reviews(app_id, language, sort, count);
    };
  if (!readers.fetch_app_store_detail)
    readers.fetch_app_store_detail = [](std::string_view app_id, std::string_view language) {
      return scraper::fetch_app_store_detail(app_id, language);
    };
  if (!readers.google_play_suggestions)
    readers.google_play_suggestions = [](std::string_view term, std::string_view language) {
      return scraper::get_google_play_suggestions(term, language);
    };
  if (!readers.estimate_gp_volume)
    readers.estimate_gp_volume = [suggestions = readers.google_play_suggestions](
                                     std::string_view keyword, std::string_view language,
                                     runtime::Sleeper& sleeper, runtime::Rng& rng) {
      return scraper::estimate_gp_volume(keyword, language, suggestions, sleeper, rng);
    };
  if (!readers.estimate_as_volume)
    readers.estimate_as_volume = [](std::string_view keyword, std::string_view language,
                                    runtime::Sleeper& sleeper, runtime::Rng& rng) {
      return scraper::estimate_as_volume(keyword, language, sleeper, rng);
    };
  return readers;
}

Run::Run(const ScanRequest& request, db::Database& db, ScanListener& listener,
         const ScanSeams& seams)
    : request(request),
      db(db),
      listener(listener),
      sleeper(seams.sleeper != nullptr ? *seams.sleeper : runtime::default_sleeper()),
      rng(seams.rng != nullptr ? *seams.rng : runtime::default_rng()),
      readers(with_real_readers(seams.readers, sleeper, rng)) {}

std::vector<std::string> Run::stores() const {
  if (request.store) return {*request.store};
  return {std::string(kGooglePlay), std::string(kAppStore)};
}

std::string Run::first_language() const {
  return request.languages.empty() ? std::string("en") : request.languages.front();
}

void SeedPairs::set(const std::string& language, std::vector<KeywordPair> pairs) {
  for (auto& [lang, existing] : entries_) {
    if (lang == language) {
      existing = std::move(pairs);
      return;
    }
  }
  entries_.emplace_back(language, std::move(pairs));
}

std::string CompetitorMap::key(std::string_view store, std::string_view app_id) {
  std::string k;
  k.reserve(store.size() + 2 + app_id.size());
  k.append(store).append("::").append(app_id);
  return k;
}

bool CompetitorMap::insert(std::string key, CompetitorEntry entry) {
  if (index_.contains(key)) return false;
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(entry));
  return true;
}

std::uint8_t opportunity_percent(double opportunity) {
  const double percent = std::round(opportunity * 100.0);
  if (!(percent > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(percent, 255.0));
}

std::string opportunity_label(double opportunity) {
  if (opportunity >= 0.7) return "HIGH opportunity";
  if (opportunity >= 0.4) return "MEDIUM opportunity";
  return "LOW opportunity";
}

db::KeywordResult make_keyword_result(const SearchJob& job, const std::vector<std::string>& titles,
                                      const std::vector<db::AppMetadata>& metadata) {
  const double opportunity = scoring::calculate_opportunity(job.translated_keyword, titles);
  db::KeywordResult result;
  result.language = job.language;
  result.english_keyword = job.english_keyword;
  result.translated_keyword = job.translated_keyword;
  result.opportunity_score = opportunity_percent(opportunity);
  result.score_label = opportunity_label(opportunity);
  result.top_app_titles = titles;
  std::vector<std::optional<std::string>> urls;
  urls.reserve(metadata.size());
  for (const auto& m : metadata) urls.push_back(m.store_url);
  result.top_app_urls = std::move(urls);
  result.store = job.store;
  if (!metadata.empty()) {
    const db::AppMetadata& first = metadata.front();
    result.avg_rating = first.avg_rating;
    result.rating_count = first.rating_count;
    result.download_count = first.download_count;
    result.developer = first.developer;
    result.category = first.category;
  }
  return result;
}

std::vector<std::string> dedupe_case_insensitive(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& item : list)
    if (seen.insert(text::to_lower(item)).second) out.push_back(item);
  return out;
}

}  // namespace kavrel::scan_engine
