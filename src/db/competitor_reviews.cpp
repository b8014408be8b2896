// Competitor reviews a scan fetched, and the pain points summarised from them.

#include "db/competitor_reviews.h"

#include "db/database.h"
#include "db/review_insights.h"

namespace kavrel::db {

// Turns review insights into JSON, and saves and loads a scan's competitor reviews and the
// insights drawn from them. The keyword and source app lists of an insight are held in text
// columns as JSON arrays: they are encoded before the insert and decoded again on reading. The
// encoding and decoding helpers fall back to an empty list instead of failing, so a bad list does
// not cost the rest of its insight. Database errors, by contrast, are passed to the caller.
json::OrderedJson review_insight_to_ordered_json(const ReviewInsight& insight) {
  return json::to_json(insight);
}

std::string review_insight_to_json(const ReviewInsight& insight) {
  return json::to_compact(review_insight_to_ordered_json(insight));
}

// Appends each element to one string, with commas only between elements; an empty vector gives
// "[]".
std::string review_insights_to_json(const std::vector<ReviewInsight>& insights) {
  std::string out = "[";
  for (std::size_t i = 0; i < insights.size(); ++i) {
    if (i > 0) out += ',';
    json::write_compact(out, review_insight_to_ordered_json(insights[i]));
  }
  out += ']';
  return out;
}

namespace {

std::string stored_list_to_json(const std::vector<std::string>& list) {
  try {
    return json::to_compact(json::to_json(list));
  } catch (...) {
    // The writer does not fail on any text today; should it ever, the row still goes in.
    return "[]";
  }
}

// A damaged stored list (not JSON, not an array of strings, trailing text) reads as empty.
std::vector<std::string> stored_list_from_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return {};
  auto list = json::decode<std::vector<std::string>>(*value);
  return list ? std::move(*list) : std::vector<std::string>{};
}

}  // namespace

// A plain INSERT: unlike the OR IGNORE used for competitor apps, a uniqueness conflict comes back
// as an error here.
Status Database::save_competitor_review(std::uint64_t scan_id, std::string_view app_id,
                                        std::string_view store, std::uint8_t rating,
                                        std::string_view review_text,
                                        const std::optional<std::string>& author) {
  auto conn = lock();
  auto done = conn->execute(
      "INSERT INTO competitor_reviews (scan_id, app_id, store, rating, review_text, author) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      scan_id, app_id, store, rating, review_text, author);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// The 3 in the SQL repeats kLowStarMaxRating, so the two must change together. Ratings have no
// lower bound here: a stored 0 is returned, and comes first. Reviews with equal ratings have no
// defined order among themselves.
Result<std::vector<CompetitorReview>> Database::get_all_low_star_reviews(std::uint64_t scan_id) {
  auto conn = lock();
  return conn->query_all(
      "SELECT app_id, store, rating, review_text, author FROM competitor_reviews "
      "WHERE scan_id = ?1 AND rating <= 3 ORDER BY rating ASC",
      [](const Row& row) -> Result<CompetitorReview> {
        auto cols = row.columns<std::string, std::string, std::uint8_t, std::string,
                                std::optional<std::string>>();
        if (!cols) return std::unexpected(cols.error());
        auto& [app_id, store, rating, text, author] = *cols;
        return CompetitorReview{std::move(app_id), std::move(store), rating, std::move(text),
                                std::move(author)};
      },
      scan_id);
}

Status Database::save_review_insight(std::uint64_t scan_id, std::string_view label,
                                     std::string_view description, std::string_view severity,
                                     const std::vector<std::string>& keywords,
                                     const std::vector<std::string>& source_apps) {
  // Both lists are encoded before lock() is called, so the connection is not held during that
  // work.
  const std::string keywords_json = stored_list_to_json(keywords);
  const std::string source_apps_json = stored_list_to_json(source_apps);
  auto conn = lock();
  auto done = conn->execute(
      "INSERT INTO review_insights (scan_id, label, description, severity, keywords_json, "
      "source_apps_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      scan_id, label, description, severity, keywords_json, source_apps_json);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

// Takes no lock itself; the overload it calls does.
Status Database::save_review_insight(std::uint64_t scan_id, const ReviewInsight& insight) {
  return save_review_insight(scan_id, insight.label, insight.description, insight.severity,
                             insight.keywords, insight.source_apps);
}

// Without an ORDER BY, SQL promises no order for the insights.
Result<std::vector<ReviewInsight>> Database::get_review_insights(std::uint64_t scan_id) {
  auto conn = lock();
  return conn->query_all(
      "SELECT label, description, severity, keywords_json, source_apps_json "
      "FROM review_insights WHERE scan_id = ?1",
      [](const Row& row) -> Result<ReviewInsight> {
        // The types follow the column order of the SELECT. Only source_apps_json is read as
        // optional: a NULL there becomes "[]" and so an empty list, while keywords_json has no
        // such fallback.
        auto cols = row.columns<std::string, std::string, std::string, std::string,
                                std::optional<std::string>>();
        if (!cols) return std::unexpected(cols.error());
        auto& [label, description, severity, keywords, source_apps] = *cols;
        return ReviewInsight{std::move(label), std::move(description), std::move(severity),
                             stored_list_from_json(keywords),
                             stored_list_from_json(source_apps.value_or("[]"))};
      },
      scan_id);
}

}  // namespace kavrel::db
