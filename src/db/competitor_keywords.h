// A keyword that competitor apps use, with the competitors using it.
#pragma once

#include <string>
#include <vector>

namespace kavrel::db {

// No JSON form: the keyword-gap command builds its own reply from it.
struct CompetitorKeywordGap {
  std::string keyword;
  std::vector<std::string> competitors;  // in the order the query joined them

  bool operator==(const CompetitorKeywordGap&) const = default;
};

}  // namespace kavrel::db
