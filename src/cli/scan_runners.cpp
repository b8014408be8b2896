// The subcommands that run the scan engine (scan, rescan, refresh-scores) and the AI
// connection check (test-ai).
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>

#include "ai/connection.h"
#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/runner_support.h"
#include "db/database.h"
#include "json/json.h"
#include "runtime/cancel.h"
#include "scan_engine/scan.h"
#include "settings/settings.h"
#include "store/store.h"
#include "text/text.h"

namespace kavrel::cli {

namespace {

// A human-readable note on standard error, written whole.
void note(std::string line) {
  line.push_back('\n');
  write_to_stderr(line);
}

// The listing's stored target keywords; anything but a JSON array of strings counts as none.
std::vector<std::string> target_keywords_of(const db::StoreListing& listing) {
  auto parsed = json::parse(listing.target_keywords);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> keywords;
  keywords.reserve(parsed->size());
  for (const auto& element : *parsed) {
    if (!element.is_string()) return {};
    keywords.push_back(element.get<std::string>());
  }
  return keywords;
}

// Listings name their store "google_play" / "app_store"; the engine and keyword results
// use the display names.
std::string engine_store_name(std::string_view listing_store) {
  return std::string(store::name(store::from_code(listing_store).value_or(store::Store::AppStore)));
}

// The real readers, the process's waits, and the Google Play cookies of this run.
scan_engine::ScanSeams scan_seams() {
  scan_engine::ScanSeams seams;
  seams.cookies = &run_cookies();
  return seams;
}

// The engine counts keywords per language in 32 bits; a larger limit means the same as the
// largest one (keep every keyword).
std::uint32_t engine_keyword_limit(std::uint64_t limit) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(limit, std::numeric_limits<std::uint32_t>::max()));
}

// A project id as the database layer takes it. The database binds ids as signed 64-bit
// values and refuses the wrapped form of a negative one, so a negative project id ends in the
// engine's "Failed to create scan: ..." without a row being written.
std::uint64_t as_row_id(std::int64_t id) { return static_cast<std::uint64_t>(id); }

// The listing a scan starts from; a negative id finds none.
std::expected<db::StoreListing, std::string> find_listing(db::Database& database,
                                                          std::int64_t listing_id) {
  const auto row = row_id(listing_id);
  auto listing = row ? database.get_listing_by_id(*row)
                     : db::Result<db::StoreListing>(std::unexpected(db::Error::no_rows()));
  if (!listing) {
    return std::unexpected(
        fmt::format("Listing #{} not found: {}", listing_id, listing.error().message));
  }
  return std::move(*listing);
}

// An empty code would be searched and stored as a language of its own (no store locale,
// no prompt language), so a list with one is refused before anything runs.
std::optional<std::string> empty_language_error(const std::vector<std::string>& languages,
                                                std::string_view langs_text,
                                                std::optional<std::int64_t> listing_id,
                                                bool from_listing) {
  for (const auto& code : languages) {
    if (!code.empty()) continue;
    if (from_listing) {
      return fmt::format("Listing #{} has no language to scan in.", *listing_id);
    }
    return fmt::format(
        "The language list \"{}\" has an empty language code. Pass comma-separated codes, "
        "e.g. --langs \"ja,en,de\".",
        langs_text);
  }
  return std::nullopt;
}

// What the run reports when a signal stopped the scan: which row is left and in what state
// (the engine closed it the way a stopped scan closes).
std::string stopped_text(int signal, const scan_engine::ScanResult& outcome) {
  const std::string by = signal_name(signal);
  if (!outcome) return fmt::format("Scan stopped by {}: {}", by, outcome.error());
  if (outcome->scan_id == 0) {
    return fmt::format("Scan stopped by {} before any result; no scan was kept.", by);
  }
  if (outcome->results.empty()) {
    return fmt::format(
        "Scan #{} stopped by {} before any result; it is kept with status "
        "\"error\".",
        outcome->scan_id, by);
  }
  return fmt::format(
      "Scan #{} stopped by {}; it keeps the {} results found so far (status "
      "\"done\").",
      outcome->scan_id, by, outcome->results.size());
}

// Runs the engine with the command line's listener; SIGINT and SIGTERM stop the scan
// instead of ending the process, and the stop is the run's error.
scan_engine::ScanResult run_engine(const scan_engine::ScanRequest& request,
                                   db::Database& database) {
  CliScanListener listener;
  scan_engine::ScanResult outcome;
  {
    const ScanInterruptScope interruptible;
    // The interrupt ends the requests and waits under way too, not only the next step.
    const runtime::CancelScope stop_scope([] { return interrupt_signal() != 0; });
    outcome = scan_engine::run_full_scan(request, database, listener, scan_seams());
  }
  if (const int signal = interrupt_signal(); signal != 0) {
    return std::unexpected(stopped_text(signal, outcome));
  }
  return outcome;
}

}  // namespace

std::vector<std::string> listing_target_keywords(const db::StoreListing& listing) {
  return target_keywords_of(listing);
}

scan_engine::ScanResult run_scan_engine(const scan_engine::ScanRequest& request,
                                        db::Database& database) {
  return run_engine(request, database);
}

gp_http::CookieCache& run_cookies() {
  // A command line is one run in a process of its own, so the run's cache lives as long as
  // the process.
  static gp_http::CookieCache cookies;
  return cookies;
}

std::vector<std::string> split_comma_list(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    items.emplace_back(text::trim(item));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

RunResult run_scan(std::optional<std::int64_t> listing_id, std::optional<std::int64_t> project_id,
                   const std::string& idea, const std::string& langs,
                   const std::optional<std::string>& keywords, std::uint64_t kw_limit) {
  const ai::AIConfig ai_config = build_ai_config();
  std::vector<std::string> languages = split_comma_list(langs);
  std::optional<std::vector<std::string>> custom_keywords;
  if (keywords) custom_keywords = split_comma_list(*keywords);

  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  // Before the AI check and the browser: an unknown project would only fail at the first row.
  if (project_id) {
    if (auto known = check_project_exists(*database, *project_id); !known)
      return std::unexpected(known.error());
  }

  std::string scan_idea;
  bool languages_from_listing = false;
  if (listing_id) {
    auto listing = find_listing(*database, *listing_id);
    if (!listing) return std::unexpected(listing.error());
    if (!listing->app_name.empty()) scan_idea = listing->app_name;
    if (!listing->description.empty()) {
      if (!scan_idea.empty()) scan_idea += "\n\n";
      scan_idea += listing->description;
    }
    if (scan_idea.empty()) {
      return std::unexpected(
          fmt::format("Listing #{} has no app_name or description to scan from.", *listing_id));
    }
    // The default "en" gives way to the listing's own language.
    if (langs == "en" && listing->language != "en") {
      languages = {listing->language};
      languages_from_listing = true;
    }
    if (auto bad = empty_language_error(languages, langs, listing_id, languages_from_listing)) {
      return std::unexpected(*bad);
    }
    note(fmt::format("Scanning from listing #{}: {} [{}]", *listing_id, listing->app_name,
                     fmt::join(languages, ",")));
  } else {
    if (idea.empty()) return std::unexpected(std::string("Provide --idea or --listing-id."));
    scan_idea = idea;
    if (auto bad = empty_language_error(languages, langs, listing_id, false)) {
      return std::unexpected(*bad);
    }
  }

  scan_engine::ScanRequest request;
  request.idea = scan_idea;
  request.languages = languages;
  request.ai_config = ai_config;
  request.max_keywords = engine_keyword_limit(kw_limit);
  request.custom_keywords = std::move(custom_keywords);
  if (project_id) request.project_id = as_row_id(*project_id);
  request.headless = true;
  auto outcome = run_engine(request, *database);
  if (!outcome) return std::unexpected(outcome.error());

  json::Json document = json::Json::object();
  document["idea"] = scan_idea;
  document["languages"] = languages;
  document["result_count"] = outcome->results.size();
  document["results"] = db::keyword_result_to_json_value(outcome->results);
  document["scan_id"] = outcome->scan_id;
  return write_result(json::to_pretty(document));
}

RunResult run_rescan(std::int64_t scan_id) {
  std::optional<db::ScanMeta> found;
  {
    auto database = open_database();
    if (!database) return std::unexpected(database.error());
    if (const auto row = row_id(scan_id)) {
      auto meta = database->get_scan_meta(*row);
      if (meta) {
        found = std::move(*meta);
      } else if (meta.error().kind != db::ErrorKind::NoRows) {
        return std::unexpected("Failed to load scans: " + meta.error().message);
      }
    }
  }
  if (!found) return std::unexpected(fmt::format("Scan #{} not found", scan_id));
  note(fmt::format("Re-scanning #{}: {} [{}]", scan_id, found->app_idea, found->chosen_languages));
  return run_scan(std::nullopt, std::nullopt, found->app_idea, found->chosen_languages,
                  std::nullopt, 10);
}

RunResult run_refresh_scores(std::int64_t listing_id) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  auto listing = find_listing(*database, listing_id);
  if (!listing) return std::unexpected(listing.error());
  std::vector<std::string> keywords = target_keywords_of(*listing);
  if (keywords.empty()) {
    return std::unexpected(
        fmt::format("Listing #{} has no target_keywords to refresh.", listing_id));
  }
  // Same reason as for scan: an empty code would be searched and stored as a language.
  if (listing->language.empty()) {
    return std::unexpected(fmt::format("Listing #{} has no language to scan in.", listing_id));
  }
  const std::string store = engine_store_name(listing->store);
  note(fmt::format("Refreshing scores for listing #{} ({}) \u2014 {} keywords, store={}, lang={}",
                   listing_id, listing->app_name, keywords.size(), store, listing->language));
  const ai::AIConfig ai_config = build_ai_config();

  scan_engine::ScanRequest request;
  request.idea = listing->app_name;
  request.languages = {listing->language};
  request.ai_config = ai_config;
  request.max_keywords = engine_keyword_limit(keywords.size());
  request.custom_keywords = std::move(keywords);
  if (listing->project_id != 0) request.project_id = listing->project_id;
  request.store = store;
  request.headless = true;
  auto outcome = run_engine(request, *database);
  if (!outcome) return std::unexpected(outcome.error());

  json::Json document = json::Json::object();
  document["language"] = listing->language;
  document["listing_id"] = listing_id;
  document["result_count"] = outcome->results.size();
  document["results"] = db::keyword_result_to_json_value(outcome->results);
  document["scan_id"] = outcome->scan_id;
  document["store"] = listing->store;
  return write_result(json::to_pretty(document));
}

RunResult run_test_ai() {
  const ai::AIConfig config = build_ai_config();
  note(
      fmt::format("Testing AI connection: {} (model: {})", config.api_base_url, config.model_name));
  auto tested = ai::test_connection(config);
  json::Json document = json::Json::object();
  document["message"] = tested ? *tested : tested.error();
  document["status"] = tested ? "ok" : "error";
  auto written = write_result(json::to_compact(document));
  if (!tested) return std::unexpected(tested.error());
  return written;
}

}  // namespace kavrel::cli
