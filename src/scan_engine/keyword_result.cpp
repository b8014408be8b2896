// The keyword result of one store search, its opportunity as stored and labelled, and the
// case-insensitive merge of keyword lists that steps 1 and 3 use.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "scan_engine/steps.h"
#include "scoring/scoring.h"
#include "text/text.h"

namespace kavrel::scan_engine {

// Turns the score into a whole percentage that fits the stored byte: 0.696 becomes 70.
std::uint8_t opportunity_percent(double opportunity) {
  const double percent = std::round(opportunity * 100.0);
  // Written as a negated comparison so that NaN, for which every comparison is false, also gives
  // 0. The cap below keeps the cast in range: 3.0 would be 300 and is stored as 255.
  if (!(percent > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(percent, 255.0));
}

// Judges the unrounded score, so label and percentage can differ at a limit: 0.696 is stored as 70
// but labelled MEDIUM.
std::string opportunity_label(double opportunity) {
  if (opportunity >= 0.7) return "HIGH opportunity";
  if (opportunity >= 0.4) return "MEDIUM opportunity";
  return "LOW opportunity";
}

db::KeywordResult make_keyword_result(const SearchJob& job, const std::vector<std::string>& titles,
                                      const std::vector<store::AppMetadata>& metadata) {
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
  // One slot per metadata entry, even without a URL, so positions still match the metadata.
  for (const auto& m : metadata) urls.push_back(m.store_url);
  result.top_app_urls = std::move(urls);
  result.store = job.store;
  // The app figures describe the first listed app alone; without metadata they keep their
  // defaults.
  if (!metadata.empty()) {
    const store::AppMetadata& first = metadata.front();
    result.avg_rating = first.avg_rating;
    result.rating_count = first.rating_count;
    result.download_count = first.download_count;
    result.developer = first.developer;
    result.category = first.category;
  }
  return result;
}

// Keeps the first spelling and the original order: "Chess", "Go", "chess" becomes "Chess", "Go".
// The lowercase form serves only for comparison.
std::vector<std::string> dedupe_case_insensitive(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& item : list)
    if (seen.insert(text::to_lower(item)).second) out.push_back(item);
  return out;
}

}  // namespace kavrel::scan_engine
