// One pass over the results table for the answers that span every scan.
//
// The statements these replace sort every result row (a window ordered by the scan's
// timestamp, and two GROUP BYs), which at a million rows takes seconds. Reading the four
// narrow columns once and grouping in hash maps gives the same answers in a fraction of
// that. "The same" includes the order of ties, so the rules below follow what SQLite does
// with those statements:
// - the ranking of a keyword's results orders by the scan's timestamp, then its id; rows
//   equal in both keep the table's row order (SQLite's sorter is stable);
// - groups come out of a GROUP BY in byte order of their key; an ORDER BY in a query of its
//   own (the movers) keeps that order among equal values, while a descending ORDER BY in
//   the grouping query itself (the dashboard's keywords and languages) reverses it;
// - text compares as bytes (BINARY), shorter first when one is a prefix of the other.
// Averages are exact: scores are whole numbers from 0 to 255, so every partial sum is an
// exact double and AVG's result is the integer sum divided by the count.

#include "db/analytics_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "db/analytics_sql.h"
#include "text/text.h"

namespace kavrel::db::internal {
namespace {

constexpr std::int64_t kMaxScore = 255;

// Looks keys up by string_view, so a row's text is hashed in place and copied only the
// first time its group is seen. Deliberately not noexcept: libstdc++ then keeps each key's
// hash in its node instead of hashing the keys again while it walks a bucket, which made
// lookups the largest cost of the passes.
struct BytesHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using BytesMap = std::unordered_map<std::string, V, BytesHash, std::equal_to<>>;

template <class V>
V& slot(BytesMap<V>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), V{}).first;
  return it->second;
}

// Keyword, language and store as one key that no triple of texts can collide in: the
// lengths of the first two, then the three texts.
void make_mover_key(std::string& key, std::string_view keyword, std::string_view language,
                    std::string_view store) {
  const std::size_t sizes[2] = {keyword.size(), language.size()};
  key.resize(sizeof sizes);
  std::memcpy(key.data(), sizes, sizeof sizes);
  key.append(keyword);
  key.append(language);
  key.append(store);
}

struct MoverKey {
  std::string_view keyword;
  std::string_view language;
  std::string_view store;
};

MoverKey split_mover_key(std::string_view key) {
  std::size_t sizes[2] = {0, 0};
  std::memcpy(sizes, key.data(), sizeof sizes);
  key.remove_prefix(sizeof sizes);
  return {key.substr(0, sizes[0]), key.substr(sizes[0], sizes[1]), key.substr(sizes[0] + sizes[1])};
}

// A result row as the passes need it, or nothing when the row holds a value the statements
// would treat in a way the pass does not reproduce.
struct ResultRow {
  std::int64_t scan_id;
  std::string_view keyword;
  std::string_view language;
  std::int64_t score;
};

// Columns: scan_id, translated_keyword, language, opportunity_score. Each value is fetched
// once and read through the value interface: the per-column calls of the row interface cost
// more than the rest of the pass.
std::optional<ResultRow> read_result(sqlite3_stmt* stmt) {
  sqlite3_value* scan = sqlite3_column_value(stmt, 0);
  sqlite3_value* keyword = sqlite3_column_value(stmt, 1);
  sqlite3_value* language = sqlite3_column_value(stmt, 2);
  sqlite3_value* score = sqlite3_column_value(stmt, 3);
  if (sqlite3_value_type(scan) != SQLITE_INTEGER || sqlite3_value_type(keyword) != SQLITE_TEXT ||
      sqlite3_value_type(language) != SQLITE_TEXT || sqlite3_value_type(score) != SQLITE_INTEGER) {
    return std::nullopt;
  }
  const std::int64_t value = sqlite3_value_int64(score);
  if (value < 0 || value > kMaxScore) return std::nullopt;
  auto text = [](sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
  };
  return ResultRow{sqlite3_value_int64(scan), text(keyword), text(language), value};
}

// Answers the inner join with `scans` for rows read in scan order: most rows share the
// previous row's scan, so the map is consulted only when the scan changes.
template <class Value>
class ScanLookup {
 public:
  explicit ScanLookup(const std::unordered_map<std::int64_t, Value>& scans) : scans_(scans) {}

  const Value* find(std::int64_t scan_id) {
    if (!valid_ || scan_id != last_id_) {
      auto it = scans_.find(scan_id);
      last_ = it == scans_.end() ? nullptr : &it->second;
      last_id_ = scan_id;
      valid_ = true;
    }
    return last_;
  }

 private:
  const std::unordered_map<std::int64_t, Value>& scans_;
  std::int64_t last_id_ = 0;
  const Value* last_ = nullptr;
  bool valid_ = false;
};

// Declines with no value; passes a database error on.
template <class T>
using Outcome = Result<std::optional<T>>;

}  // namespace

Outcome<std::vector<TopMover>> top_movers_in_one_pass(Connection& conn, std::uint32_t limit) {
  std::unordered_map<std::int64_t, std::string> timestamps;
  {
    auto stmt = conn.prepare(sql::kScanTimes);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      const Row row = stmt->row();
      if (row.type(0) != ValueType::Integer || row.type(1) != ValueType::Text) {
        return std::nullopt;
      }
      timestamps.emplace(row.raw_int(0), std::string(row.raw_text(1)));
    }
  }

  // The two newest results of each keyword, language and store: newest by the scan's time,
  // then by its id. Timestamps point into `timestamps`, which no longer changes.
  struct Newest {
    const std::string* first_time = nullptr;
    const std::string* second_time = nullptr;
    std::int64_t first_scan = 0;
    std::int64_t second_scan = 0;
    int first_score = 0;
    int second_score = 0;
  };
  auto newer = [](const std::string& time, std::int64_t scan, const std::string* than_time,
                  std::int64_t than_scan) {
    if (than_time == nullptr) return true;
    const int order = time.compare(*than_time);
    return order > 0 || (order == 0 && scan > than_scan);
  };
  BytesMap<Newest> newest;
  {
    auto stmt = conn.prepare(sql::kResultsWithStoreInRowOrder);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    ScanLookup<std::string> scan_time(timestamps);
    std::string key;
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      const auto result = read_result(stmt->handle());
      if (!result) return std::nullopt;
      sqlite3_value* store_value = sqlite3_column_value(stmt->handle(), 4);
      if (sqlite3_value_type(store_value) != SQLITE_TEXT) return std::nullopt;
      const std::string_view store(reinterpret_cast<const char*>(sqlite3_value_text(store_value)),
                                   static_cast<std::size_t>(sqlite3_value_bytes(store_value)));
      const std::string* time = scan_time.find(result->scan_id);
      if (time == nullptr) continue;
      make_mover_key(key, result->keyword, result->language, store);
      Newest& n = slot(newest, key);
      const int score = static_cast<int>(result->score);
      // Strictly newer only: a row that ties in time and scan keeps the earlier row's rank.
      if (newer(*time, result->scan_id, n.first_time, n.first_scan)) {
        n.second_time = n.first_time;
        n.second_scan = n.first_scan;
        n.second_score = n.first_score;
        n.first_time = time;
        n.first_scan = result->scan_id;
        n.first_score = score;
      } else if (newer(*time, result->scan_id, n.second_time, n.second_scan)) {
        n.second_time = time;
        n.second_scan = result->scan_id;
        n.second_score = score;
      }
    }
  }

  struct Change {
    MoverKey key;
    int latest;
    int previous;
    std::int64_t latest_scan;
  };
  std::vector<Change> changes;
  for (const auto& [key, n] : newest) {
    if (n.second_time == nullptr) continue;
    changes.push_back({split_mover_key(key), n.first_score, n.second_score, n.first_scan});
  }
  const std::size_t count = std::min<std::size_t>(limit, changes.size());
  std::partial_sort(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(count),
                    changes.end(), [](const Change& a, const Change& b) {
                      const int da = std::abs(a.latest - a.previous);
                      const int db = std::abs(b.latest - b.previous);
                      if (da != db) return da > db;
                      if (a.key.keyword != b.key.keyword) return a.key.keyword < b.key.keyword;
                      if (a.key.language != b.key.language) return a.key.language < b.key.language;
                      return a.key.store < b.key.store;
                    });

  std::vector<TopMover> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Change& c = changes[i];
    if (!text::is_valid_utf8(c.key.keyword) || !text::is_valid_utf8(c.key.language) ||
        !text::is_valid_utf8(c.key.store) || c.latest_scan < 0) {
      return std::nullopt;
    }
    out.push_back(TopMover{std::string(c.key.keyword), std::string(c.key.language),
                           static_cast<std::uint8_t>(c.latest),
                           static_cast<std::uint8_t>(c.previous), c.latest - c.previous,
                           std::string(c.key.store), static_cast<std::uint64_t>(c.latest_scan)});
  }
  return out;
}

Outcome<Analytics> analytics_in_one_pass(Connection& conn,
                                         std::optional<std::string_view> language) {
  // Only whether a scan exists matters here.
  std::unordered_map<std::int64_t, bool> scans;
  {
    auto stmt = conn.prepare(sql::kScanIds);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      scans.emplace(stmt->row().raw_int(0), true);
    }
  }
  // Ids are the rowid, so there is one entry per scan.
  if (scans.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  struct Sum {
    std::uint64_t score = 0;
    std::uint64_t count = 0;
  };
  BytesMap<Sum> keywords;
  BytesMap<std::uint64_t> languages;
  std::uint64_t total = 0, score_sum = 0, high = 0, medium = 0, low = 0;
  {
    auto stmt = conn.prepare(language ? sql::kResultsOfLanguage : sql::kResultsInRowOrder);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (language) {
      if (auto st = stmt->bind(1, *language); !st) return std::unexpected(std::move(st.error()));
    }
    ScanLookup<bool> scan(scans);
    // Rows of one language come in runs; its counter is looked up when the language changes.
    std::string last_language;
    std::uint64_t* language_count = nullptr;
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      const auto result = read_result(stmt->handle());
      if (!result) return std::nullopt;
      if (scan.find(result->scan_id) == nullptr) continue;
      const auto score = static_cast<std::uint64_t>(result->score);
      ++total;
      score_sum += score;
      if (result->score >= kScoreHighMin) {
        ++high;
      } else if (result->score >= kScoreMediumMin) {
        ++medium;
      } else {
        ++low;
      }
      Sum& keyword = slot(keywords, result->keyword);
      keyword.score += score;
      ++keyword.count;
      if (language_count == nullptr || result->language != last_language) {
        last_language.assign(result->language);
        language_count = &slot(languages, result->language);
      }
      ++*language_count;
    }
  }
  if (total > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  Analytics out;
  out.total_scans = static_cast<std::uint32_t>(scans.size());
  out.total_keywords = static_cast<std::uint32_t>(total);
  out.avg_score = total == 0 ? 0.0 : static_cast<double>(score_sum) / static_cast<double>(total);
  out.score_high = static_cast<std::uint32_t>(high);
  out.score_medium = static_cast<std::uint32_t>(medium);
  out.score_low = static_cast<std::uint32_t>(low);

  struct Average {
    std::string_view keyword;
    double average;
    std::uint64_t count;
  };
  std::vector<Average> averages;
  averages.reserve(keywords.size());
  for (const auto& [keyword, sum] : keywords) {
    averages.push_back(
        {keyword, static_cast<double>(sum.score) / static_cast<double>(sum.count), sum.count});
  }
  constexpr std::size_t kTopKeywords = 10;
  const std::size_t top = std::min(kTopKeywords, averages.size());
  std::partial_sort(averages.begin(), averages.begin() + static_cast<std::ptrdiff_t>(top),
                    averages.end(), [](const Average& a, const Average& b) {
                      if (a.average != b.average) return a.average > b.average;
                      return a.keyword > b.keyword;
                    });
  for (std::size_t i = 0; i < top; ++i) {
    if (!text::is_valid_utf8(averages[i].keyword)) return std::nullopt;
    out.top_keywords.push_back(TopKeyword{std::string(averages[i].keyword), averages[i].average,
                                          static_cast<std::uint32_t>(averages[i].count)});
  }

  for (const auto& [code, count] : languages) {
    if (!text::is_valid_utf8(code)) return std::nullopt;
    out.language_dist.push_back(LanguageCount{code, static_cast<std::uint32_t>(count)});
  }
  std::sort(out.language_dist.begin(), out.language_dist.end(),
            [](const LanguageCount& a, const LanguageCount& b) {
              if (a.count != b.count) return a.count > b.count;
              return a.language > b.language;
            });
  return out;
}

}  // namespace kavrel::db::internal
