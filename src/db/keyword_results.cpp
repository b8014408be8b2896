// Keyword results: storing and reading the scores of a scan, and their JSON forms.

#include "db/keyword_results.h"

#include "db/database.h"
#include "db/internal.h"

namespace kavrel::db {

// Moves keyword results between KeywordResult, JSON and the keyword_results table. The text forms,
// compact and pretty, go through the ordered JSON built here, while the value forms go through
// json::to_value. In the table, the app titles and URLs are each one column of JSON text:
// save_keyword_result encodes them, and read_result decodes them for get_scan_results.
json::OrderedJson keyword_result_to_ordered_json(const KeywordResult& result) {
  return json::to_json(result);
}

std::string keyword_result_to_json(const KeywordResult& result) {
  return json::to_compact(keyword_result_to_ordered_json(result));
}

std::string keyword_results_to_json(const std::vector<KeywordResult>& results) {
  // Each result is appended to one string, so no JSON tree of the whole list is built. An empty
  // list gives "[]", and a comma goes before each element but the first.
  std::string out = "[";
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (i > 0) out += ',';
    json::write_compact(out, keyword_result_to_ordered_json(results[i]));
  }
  out += ']';
  return out;
}

std::string keyword_result_to_pretty_json(const KeywordResult& result) {
  return json::to_pretty(keyword_result_to_ordered_json(result));
}

json::Json keyword_result_to_json_value(const KeywordResult& result) {
  return json::to_value(result);
}

json::Json keyword_result_to_json_value(const std::vector<KeywordResult>& results) {
  // Starting from an array makes an empty list come out as an empty array.
  json::Json out = json::Json::array();
  for (const auto& result : results) out.push_back(keyword_result_to_json_value(result));
  return out;
}

namespace {

std::string titles_to_json(const std::vector<std::string>& titles) {
  return json::to_compact(json::to_json(titles));
}

std::string urls_to_json(const std::vector<std::optional<std::string>>& urls) {
  return json::to_compact(json::to_json(urls));
}

// The stored lists are read leniently: a damaged column never fails a read.
std::vector<std::string> titles_from_json(std::string_view text) {
  // Text that does not parse and JSON of another shape, such as an object, both end as an empty
  // list, so a caller can't tell them from a result stored without titles.
  auto value = json::parse(text);
  if (!value) return {};
  auto titles = json::decode<std::vector<std::string>>(*value);
  return titles ? std::move(*titles) : std::vector<std::string>{};
}

// A NULL column, unparseable text and JSON of the wrong shape all read as "no list". A stored "[]"
// is different: it comes back as a list with no elements.
std::optional<std::vector<std::optional<std::string>>> urls_from_json(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  auto urls = json::decode<std::vector<std::optional<std::string>>>(*value);
  if (!urls) return std::nullopt;
  return std::move(*urls);
}

Result<KeywordResult> read_result(const Row& row) {
  // The types follow the column order of kScanResults in internal.h. Several neighbours share a
  // type, so swapping english_keyword and translated_keyword in the query would still compile and
  // silently exchange the two values.
  auto cols =
      row.columns<std::string, std::string, std::string, std::uint8_t, std::string, std::string,
                  std::string, std::optional<double>, std::optional<std::uint64_t>,
                  std::optional<std::string>, std::optional<std::string>,
                  std::optional<std::string>, std::optional<double>, std::optional<double>,
                  std::optional<std::string>>();
  if (!cols) return std::unexpected(cols.error());
  auto& [language, english, translated, score, label, titles, store, rating, rating_count,
         downloads, developer, category, volume, difficulty, urls] = *cols;
  KeywordResult r;
  r.language = std::move(language);
  r.english_keyword = std::move(english);
  r.translated_keyword = std::move(translated);
  r.opportunity_score = score;
  r.score_label = std::move(label);
  r.top_app_titles = titles_from_json(titles);
  r.top_app_urls = urls_from_json(urls);
  r.store = std::move(store);
  r.avg_rating = rating;
  r.rating_count = rating_count;
  r.download_count = std::move(downloads);
  r.developer = std::move(developer);
  r.category = std::move(category);
  r.volume_score = volume;
  r.difficulty_score = difficulty;
  return r;
}

}  // namespace

Status Database::save_keyword_result(std::uint64_t scan_id, const KeywordResult& result) {
  // Both lists are encoded before the lock is taken, so other threads wait only for the database
  // work.
  const std::string titles = titles_to_json(result.top_app_titles);
  std::optional<std::string> urls;
  // Without a list, urls stays empty and the column becomes NULL; an empty list is stored as "[]".
  // urls_from_json relies on this difference.
  if (result.top_app_urls) urls = urls_to_json(*result.top_app_urls);

  auto conn = lock();
  // REPLACE deletes the old row and inserts a new one; it does not merge. A figure absent from
  // this result, such as avg_rating, is therefore stored as NULL even if the earlier row had a
  // value.
  auto done = conn->execute(
      "INSERT OR REPLACE INTO keyword_results (scan_id, language, english_keyword, "
      "translated_keyword, opportunity_score, score_label, top_app_titles_json, store, "
      "avg_rating, rating_count, download_count, developer, category, volume_score, "
      "difficulty_score, top_app_urls_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
      scan_id, result.language, result.english_keyword, result.translated_keyword,
      result.opportunity_score, result.score_label, titles, result.store, result.avg_rating,
      result.rating_count, result.download_count, result.developer, result.category,
      result.volume_score, result.difficulty_score, urls);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::vector<KeywordResult>> Database::get_scan_results(std::uint64_t scan_id) {
  auto conn = lock();
  // Results with equal opportunity scores have no defined order among themselves.
  return conn->query_all(internal::sql::kScanResults, read_result, scan_id);
}

}  // namespace kavrel::db
