// The export document: the research data of the whole database (projects, scans, keyword
// results, favourites) as one JSON text, the backup that the data import reads back.
//
// Form: one object with the keys "app" ("Kavrel"), "exported_at", "favorites",
// "keyword_results", "projects", "scans" and "version" (1). Every object at every level
// lists its keys in ascending byte order; the text is indented by two spaces per level and
// has no trailing newline. Scores are written as reals (72 becomes 72.0).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::db {

inline constexpr std::int64_t kExportVersion = 1;
inline constexpr std::string_view kExportApp = "Kavrel";

// RFC 3339 in UTC with the offset "+00:00": YYYY-MM-DDTHH:MM:SS, then the fraction of the
// second in 3, 6 or 9 digits (the fewest that show it exactly; none when it is zero).
std::string format_exported_at(std::chrono::system_clock::time_point time);

}  // namespace kavrel::db
