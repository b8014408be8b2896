// The keyword tab of a listing: the project's own keyword results, the keywords of the
// competitor keyword map, then the listing's target keywords, one row per keyword.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai.h"
#include "commands/competitor_commands.h"
#include "commands/seams.h"
#include "db/database.h"
#include "json/json.h"
#include "json/record.h"
#include "logging/log.h"
#include "settings/settings.h"
#include "store/store.h"
#include "store_credentials/store_credentials.h"
#include "text/text.h"

namespace kavrel::commands {

namespace {

constexpr std::string_view kTarget = "kavrel::commands";

// Whether the scan's comma-joined languages name `language` exactly (pieces trimmed).
bool covers_language(std::string_view chosen_languages, std::string_view language) {
  // Whole pieces are compared with case kept: "en, de" covers "de", but "en-US" doesn't cover
  // "en". An empty list is a single empty piece, so it covers no named language.
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = chosen_languages.find(',', start);
    const std::string_view piece = chosen_languages.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (text::trim(piece) == language) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

// Text that can't be decoded gives nullopt and no error, so each caller picks its own fallback.
template <class T>
std::optional<T> read_json(std::string_view text) {
  auto decoded = json::decode_text<T>(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The configuration of the settings page: its address and model, and the key in the keychain.
ai::AIConfig configured_ai() {
  // Loaded on each call, so a model or key changed on the settings page applies to the next map
  // that is built.
  const settings::AppSettings settings = settings::load_settings();
  ai::AIConfig config;
  config.api_base_url = settings.api_base_url;
  config.model_name = settings.model_name;
  std::string key = store_credentials::read_api_key();
  // With no stored key, api_key keeps the default of AIConfig.
  if (!key.empty()) config.api_key = std::move(key);
  return config;
}

// Builds and stores the map of the scan's described competitors of this store, unless the
// scan has it already. Only an unreadable competitor list fails; an AI failure is logged and
// leaves the map to the next call.
std::expected<void, std::string> ensure_keyword_map(CommandContext& context, std::uint64_t scan_id,
                                                    std::string_view store_name,
                                                    std::string_view language) {
  db::Database& db = context.db();
  // Comes before the competitors are read and the model is called, so a stored map costs just this
  // query.
  if (db.has_competitor_keywords(scan_id, store_name, language)) return {};

  auto apps = db.get_competitor_apps(scan_id);
  if (!apps) return std::unexpected(apps.error().message);
  std::vector<ai::CompetitorText> described;
  for (auto& app : *apps) {
    // Apps without a description give the model nothing to read. The strings are moved out, since
    // `apps` isn't used again.
    if (app.store == store_name && !app.description.empty()) {
      described.emplace_back(std::move(app.name), std::move(app.description));
    }
  }
  // Counts as success without calling the model; a later call can build the map once descriptions
  // have been stored.
  if (described.empty()) return {};

  ai::ChatOptions options;
  options.sleeper = resolved_seams(context.app()).sleeper;
  auto entries = ai::extract_competitor_keyword_map(configured_ai(), described, &db, options);
  if (!entries) {
    LOG_WARN(kTarget, "Failed to extract competitor keyword map",
             logging::field("error", entries.error()));
    return {};
  }
  // Saves one record per pair: a keyword with 3 competitors makes 3 records, one with none makes
  // none. A failed save is passed over and the rest go on. The count logged below is of keywords,
  // not of records.
  for (const auto& entry : *entries) {
    for (const auto& competitor : entry.competitors) {
      (void)db.save_competitor_keyword(scan_id, entry.keyword, competitor, store_name, language);
    }
  }
  LOG_INFO(kTarget, "Saved competitor keyword map", logging::field("scan_id", scan_id),
           logging::field("keywords", entries->size()));
  return {};
}

// One row of the reply.
class GapRows {
 public:
  // The targets must already be in lower case, because begin() looks them up by the lowered
  // keyword.
  explicit GapRows(std::set<std::string> targets) : targets_(std::move(targets)) {}

  // Starts a row unless the keyword (in lower case) has one already; false when skipped.
  bool begin(const std::string& keyword, bool is_yours_always = false) {
    std::string lower = text::to_lower(keyword);
    // The first source to bring a keyword owns its row. On false no row was added, so the caller
    // must not call add_competitor, which would attach its names to the row begun last.
    if (!seen_.insert(lower).second) return false;
    json::OrderedJson row = json::OrderedJson::object();
    row["keyword"] = keyword;
    row["competitors"] = json::OrderedJson::array();
    row["is_yours"] = is_yours_always || targets_.contains(lower);
    rows_.push_back(std::move(row));
    return true;
  }
  void add_competitor(const std::string& name, const std::optional<std::string>& url) {
    json::OrderedJson competitor = json::OrderedJson::object();
    competitor["name"] = name;
    // An unknown address is written as null, so each competitor object has the url key.
    competitor["url"] = url ? json::OrderedJson(*url) : json::OrderedJson(nullptr);
    // Adds to the row begun last, so a begin() that returned true must come first; back() on an
    // empty array is undefined.
    rows_.back()["competitors"].push_back(std::move(competitor));
  }
  std::string text() const { return json::to_compact(rows_); }

 private:
  std::set<std::string> targets_;
  std::set<std::string> seen_;
  json::OrderedJson rows_ = json::OrderedJson::array();
};

}  // namespace

// The order of the sources is their priority: own results, then the competitor map, then the
// targets still missing. Competitors of a keyword that a later source repeats aren't merged into
// the earlier row.
CommandResult cmd_get_keyword_gaps(CommandContext& context) {
  const auto listing_id = context.take<std::uint64_t>("listingId");
  db::Database& db = context.db();

  auto listing = db.get_listing_by_id(listing_id);
  if (!listing) return std::unexpected(listing.error().message);
  const std::uint64_t project_id = listing->project_id;
  // A project id of 0 means the listing is linked to no project.
  if (project_id == 0) return std::unexpected(std::string("Listing has no linked project."));

  // The listing holds a store code, while the queries below take the store's name. Any code but
  // Google Play's is read as the App Store.
  const std::string store_name(store::name(listing->store == store::code(store::Store::GooglePlay)
                                               ? store::Store::GooglePlay
                                               : store::Store::AppStore));
  const std::string& language = listing->language;
  // An unreadable target list counts as empty: no row is then marked as the user's own, but the
  // tab is still answered.
  const std::vector<std::string> target_keywords =
      read_json<std::vector<std::string>>(listing->target_keywords)
          .value_or(std::vector<std::string>{});
  std::set<std::string> targets;
  for (const auto& keyword : target_keywords) targets.insert(text::to_lower(keyword));

  auto scans = db.get_scan_history(project_id);
  if (!scans) return std::unexpected(scans.error().message);
  std::optional<std::uint64_t> map_scan;
  // Takes the first scan covering the language, in the order the database returns them. With no
  // such scan, neither a map is built nor are addresses collected, and the rows still follow.
  for (const auto& scan : *scans) {
    if (covers_language(scan.chosen_languages, language)) {
      map_scan = scan.id;
      break;
    }
  }

  std::map<std::string, std::string> addresses;  // lower-cased competitor name -> store page
  if (map_scan) {
    // Must run before get_competitor_keyword_gaps below, or the reply that triggers the build
    // would lack the new map's rows.
    if (auto built = ensure_keyword_map(context, *map_scan, store_name, language); !built) {
      return std::unexpected(std::move(built.error()));
    }
  }

  // A failure here isn't reported; the block below is skipped and the other two sources still fill
  // the tab.
  auto own_rows = db.get_keyword_gaps(project_id, store_name, language);
  if (map_scan) {
    // Every store's apps of the scan; the first by name wins among equal lower-cased names.
    if (auto apps = db.get_competitor_apps(*map_scan)) {
      for (const auto& app : *apps) {
        // An app without an address makes no entry, so a later app of the same name can still
        // supply one.
        if (app.store_url) addresses.emplace(text::to_lower(app.name), *app.store_url);
      }
    }
  }

  GapRows rows(std::move(targets));
  if (own_rows) {
    for (const auto& row : *own_rows) {
      if (!rows.begin(row.translated_keyword)) continue;
      const auto titles = read_json<std::vector<std::string>>(row.top_app_titles_json)
                              .value_or(std::vector<std::string>{});
      // A missing address list and an unreadable one both become an empty list. Its elements are
      // optional because the stored list may hold null for a title.
      const auto urls =
          row.top_app_urls_json
              ? read_json<std::vector<std::optional<std::string>>>(*row.top_app_urls_json)
                    .value_or(std::vector<std::optional<std::string>>{})
              : std::vector<std::optional<std::string>>{};
      for (std::size_t i = 0; i < titles.size(); ++i) {
        std::optional<std::string> url;
        // The address at the title's position is preferred; a missing or null one is looked up by
        // lowered name. With titles "A" and "B" and a single address, "A" takes it and "B" is
        // looked up as "b".
        if (i < urls.size() && urls[i]) {
          url = urls[i];
        } else if (auto known = addresses.find(text::to_lower(titles[i]));
                   known != addresses.end()) {
          url = known->second;
        }
        rows.add_competitor(titles[i], url);
      }
    }
  }

  if (auto mapped = db.get_competitor_keyword_gaps(project_id, store_name, language)) {
    for (const auto& gap : *mapped) {
      if (!rows.begin(gap.keyword)) continue;
      // The map gives competitors by name only, and they go out with a null url.
      for (const auto& competitor : gap.competitors) rows.add_competitor(competitor, std::nullopt);
    }
  }

  // Targets with a row were already marked through the set, so begin() skips them and its result
  // can be ignored. The others get a row with no competitors, in the listing's own spelling.
  for (const auto& keyword : target_keywords) rows.begin(keyword, true);
  return rows.text();
}

}  // namespace kavrel::commands
