// Reading Google Play web pages. The pages carry their content as data blocks: script calls
// AF_initDataCallback({key: 'ds:4', hash: '7', data:[...], sideChannel: {}}). These
// functions are pure (no network, no state, no logging) and never throw or abort on any
// input; page-level failures come back as error texts.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gp_http/records.h"
#include "json/json.h"

namespace kavrel::gp_http {

// One data block: its key ("ds:4"; absent when the call has no key part) and its data.
struct DataBlock {
  std::optional<std::string> key;
  json::Json data;
};

// A data block as found in the page, before its JSON is parsed. Views into the page.
struct RawDataBlock {
  std::optional<std::string_view> key;
  std::string_view data;
};

// Every block in page order, as found by the pattern
//   AF_initDataCallback\(\{(?:key:\s*'([^']+)',\s*)?(?:hash:\s*'[^']+',\s*)?data:(.*?),\s*sideChannel:
// (leftmost, non-overlapping matches; `.` stops at a line feed; `\s` is Unicode white space).
// One linear pass over the page.
std::vector<RawDataBlock> find_data_blocks(std::string_view html);

// The blocks whose data parses as JSON, in page order; the others are skipped. Never fails.
std::vector<DataBlock> extract_af_init_data(std::string_view html);

using IndexPath = std::vector<std::size_t>;

// "[72, 0, 1]"
std::string format_index_path(const IndexPath& path);

// Walks `path` through nested arrays and copies the string found there. Errors:
// "Index {} not found in path {}" (the failing step's index, the whole path) and
// "Expected string at path {}".
std::expected<std::string, std::string> get_str_at_path(const json::Json& value,
                                                        const IndexPath& path);

// One app of a search page: its title and metadata.
using SearchHit = std::pair<std::string, AppMetadata>;

// The apps of a search page in page order. Error: "No AF_initDataCallback blocks found in
// HTML"; a page whose blocks hold no readable app gives an empty list.
std::expected<std::vector<SearchHit>, std::string> parse_search_html(std::string_view html);

// The app of an app page. Errors: "Could not find ds:5 block in app detail HTML",
// "App data not found at ds:5[1][2]". Fields that cannot be read stay empty or absent.
std::expected<AppDetail, std::string> parse_app_detail_html(std::string_view html,
                                                            std::string_view app_id);

// "https://play.google.com/store/apps/details?id=" + app id (inserted unchanged).
std::string details_page_url(std::string_view app_id);

}  // namespace kavrel::gp_http
