// Records of a project's keywords drawn from its stored keyword results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace kavrel::db {

// A keyword with its best opportunity score.
using KeywordScore = std::pair<std::string, std::uint8_t>;

// The newest stored result of one keyword of a project. The two lists stay the stored JSON
// texts; the reader parses them itself.
struct KeywordGapRow {
  std::string translated_keyword;
  std::string english_keyword;
  std::uint8_t opportunity_score = 0;
  std::string top_app_titles_json;
  std::optional<std::string> top_app_urls_json;
  std::optional<double> volume_score;
  std::optional<double> difficulty_score;

  bool operator==(const KeywordGapRow&) const = default;
};

// {"keyword": ..., "score": ...} per pair, in list order.
json::OrderedJson keyword_scores_to_json(const std::vector<KeywordScore>& scores);

}  // namespace kavrel::db
