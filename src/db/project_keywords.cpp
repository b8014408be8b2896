// A project's keywords drawn from the keyword results of its scans.

#include "db/project_keywords.h"

#include "db/analytics_sql.h"
#include "db/database.h"

namespace kavrel::db {

// Project keyword lists are read from the database here, and scored ones are turned into JSON.
// Each query method keeps the connection it gets from lock() until it returns, and hands query_all
// a fixed statement, a row reader and the values to bind. Binding follows argument order and
// readers take columns by position, so statement and method must change together.
// keyword_scores_to_json needs no database, and an empty list gives an empty array.
json::OrderedJson keyword_scores_to_json(const std::vector<KeywordScore>& scores) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& [keyword, score] : scores) {
    json::OrderedJson item = json::OrderedJson::object();
    item["keyword"] = keyword;
    item["score"] = score;
    out.push_back(std::move(item));
  }
  return out;
}

// A given language selects the statement that filters by it; without one, the other statement
// covers all languages. The limit is therefore the fourth bound value in the first case and the
// third in the second.
Result<std::vector<std::string>> Database::get_project_keywords(
    std::uint64_t project_id, std::string_view store, std::optional<std::string_view> language,
    std::uint32_t limit) {
  // Both statements share this reader, so each must return the keyword as its first column.
  auto read = [](const Row& row) { return row.get<std::string>(0); };
  auto conn = lock();
  if (language) {
    return conn->query_all(internal::sql::kProjectKeywordsOfLanguage, read, project_id, store,
                           *language, limit);
  }
  return conn->query_all(internal::sql::kProjectKeywordsAllLanguages, read, project_id, store,
                         limit);
}

Result<std::vector<KeywordScore>> Database::get_project_keywords_with_scores(
    std::uint64_t project_id, std::string_view store, std::string_view language,
    std::uint32_t limit) {
  auto conn = lock();
  return conn->query_all(
      internal::sql::kProjectKeywordsWithScores,
      [](const Row& row) -> Result<KeywordScore> {
        auto cols = row.columns<std::string, std::uint8_t>();
        if (!cols) return std::unexpected(cols.error());
        // The names refer to the tuple inside cols, so moving keyword empties that tuple; nothing
        // reads it afterwards.
        auto& [keyword, score] = *cols;
        return KeywordScore{std::move(keyword), score};
      },
      project_id, store, language, limit);
}

Result<std::vector<KeywordGapRow>> Database::get_keyword_gaps(std::uint64_t project_id,
                                                              std::string_view store,
                                                              std::string_view language) {
  auto conn = lock();
  return conn->query_all(
      internal::sql::kKeywordGaps,
      [](const Row& row) -> Result<KeywordGapRow> {
        auto cols =
            row.columns<std::string, std::string, std::uint8_t, std::string,
                        std::optional<std::string>, std::optional<double>, std::optional<double>>();
        if (!cols) return std::unexpected(cols.error());
        // Titles and urls are passed on as stored text, without parsing. Urls, volume and
        // difficulty may be absent, while the other four columns are read as required values.
        auto& [translated, english, score, titles, urls, volume, difficulty] = *cols;
        return KeywordGapRow{std::move(translated),
                             std::move(english),
                             score,
                             std::move(titles),
                             std::move(urls),
                             volume,
                             difficulty};
      },
      project_id, store, language);
}

}  // namespace kavrel::db
