// The subcommands that have the AI model write a listing: create-listing (a new app listing
// in one language) and expand (an existing listing brought into another language of the same
// store). Progress goes to standard error, the stored listing to standard output.
#include <fmt/format.h>

#include <string_view>

#include "ai/full_listing.h"
#include "cli/cli.h"
#include "cli/runner_support.h"
#include "db/database.h"
#include "image_assets/image_assets.h"
#include "json/json.h"
#include "listing_ops/listing_ops.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::cli {

namespace {

constexpr std::uint32_t kProjectKeywordLimit = 20;
constexpr std::uint32_t kOptimizedScanKeywords = 10;
constexpr std::size_t kOptimizedListingKeywords = 15;

void note(std::string line) {
  line.push_back('\n');
  write_to_stderr(line);
}

// The store names of keyword results: only the exact code "google_play" is Google Play.
std::string keyword_store_name(std::string_view store_code) {
  return store_code == "google_play" ? "Google Play" : "App Store";
}

// The text of a generated member; a missing member or one that is no string gives none.
std::optional<std::string> generated(const nlohmann::json& fields, std::string_view name) {
  if (!fields.is_object()) return std::nullopt;
  const auto it = fields.find(name);
  if (it == fields.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string generated_or_empty(const nlohmann::json& fields, std::string_view name) {
  return generated(fields, name).value_or("");
}

std::string keywords_json(const std::vector<std::string>& keywords) {
  try {
    return json::to_compact(json::Json(keywords));
  } catch (const std::exception&) {
    // Only text that is not UTF-8 can't be written; the listing is still worth keeping.
    return "[]";
  }
}

// The fields every generated listing takes the same way.
void fill_generated_texts(db::StoreListing& listing, const nlohmann::json& fields) {
  listing.subtitle = generated_or_empty(fields, "subtitle");
  listing.keywords = generated_or_empty(fields, "keywords");
  listing.promotional_text = generated_or_empty(fields, "promotional_text");
  listing.whats_new = generated_or_empty(fields, "whats_new");
  listing.short_description = generated_or_empty(fields, "short_description");
}

// --keywords: comma-separated, each trimmed, the blank ones dropped, order and repeats kept.
std::vector<std::string> given_keywords(std::string_view text) {
  std::vector<std::string> keywords;
  for (auto& item : split_comma_list(text)) {
    if (!item.empty()) keywords.push_back(std::move(item));
  }
  return keywords;
}

// The source's slides with their headline texts in the target language, and the asset map
// that goes with them. The rewrite sees the slides with their images in place (the way every
// slide reader does) and they are stored split again, so images that older data kept inline
// move into the asset map. Any trouble keeps the source's slides and assets as they are.
struct Slides {
  std::string slides;
  std::string assets;
};

Slides rewritten_slides(const db::StoreListing& source, std::string_view context,
                        const std::vector<std::string>& keywords, std::string_view language,
                        const ai::AIConfig& config, db::Database& database) {
  Slides unchanged{source.screenshots_json, source.image_assets};
  auto resolved = image_assets::resolve_image_assets(source.screenshots_json, source.image_assets);
  if (!resolved) {
    LOG_WARN("kavrel::cli", "Slides kept as they were: their images could not be resolved",
             logging::field("error", resolved.error()));
    // The rewrite itself never needs the images, so the stored form is rewritten as it is.
    return {listing_ops::rewrite_slides_for_language(source.screenshots_json, context, keywords,
                                                     language, config, database),
            source.image_assets};
  }
  const std::string rewritten = listing_ops::rewrite_slides_for_language(
      *resolved, context, keywords, language, config, database);
  if (rewritten == *resolved) return unchanged;
  auto stored = image_assets::prepare_for_storage(rewritten, source.image_assets);
  if (!stored) {
    LOG_WARN("kavrel::cli", "Rewritten slides could not be stored; the source's are kept",
             logging::field("error", stored.error()));
    return unchanged;
  }
  return {std::move(stored->slides), std::move(stored->assets)};
}

// The listings that already hold languages of the source's group. A source without a group
// will head the group the new listing joins, so it is the group's only listing.
db::Result<std::vector<db::StoreListing>> group_of(db::Database& database,
                                                   const db::StoreListing& source) {
  if (source.listing_group_id == 0) return std::vector<db::StoreListing>{source};
  return database.get_listing_siblings(source.listing_group_id);
}

}  // namespace

RunResult run_create_listing(const CreateListing& args) {
  const ai::AIConfig ai_config = build_ai_config();
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  // Listings keep both ids as plain numbers (0 is "none"), but a negative one can't be stored:
  // refused before the AI is paid rather than at the insert.
  if (args.project_id < 0) return std::unexpected(project_not_found(args.project_id));
  if (args.screenshot_project_id < 0) {
    return std::unexpected("Screenshot project #" + std::to_string(args.screenshot_project_id) +
                           " not found");
  }

  std::string app_info;
  if (!args.app_idea.empty()) {
    app_info = args.app_idea;
  } else if (!args.app_url.empty()) {
    app_info = args.app_url;
  } else if (args.project_id == 0) {
    return std::unexpected(std::string(
        "Provide --app-idea or --app-url, or use --project-id to pull keywords from a research "
        "project."));
  }

  std::vector<std::string> keywords;
  if (args.keywords) {
    keywords = given_keywords(*args.keywords);
  } else if (args.project_id != 0) {
    // A negative id names no project; its keywords are none.
    if (const auto project = row_id(args.project_id)) {
      auto best = database->get_project_keywords(*project, keyword_store_name(args.store),
                                                 args.language, kProjectKeywordLimit);
      if (!best) return std::unexpected(best.error().message);
      keywords = std::move(*best);
    }
  }

  note(fmt::format("Generating listing with AI ({} keywords)...", keywords.size()));
  ai::FullListingInput input;
  input.app_info = app_info;
  input.app_name = args.brand_name;
  input.keywords = keywords;
  input.store = args.store;
  input.language = args.language;
  auto fields = ai::generate_full_listing_with_name(ai_config, input, &*database);
  if (!fields) return std::unexpected(fields.error());

  db::StoreListing listing;
  listing.project_id = static_cast<std::uint64_t>(args.project_id);
  listing.store = args.store;
  listing.language = args.language;
  listing.brand_name = args.brand_name;
  listing.app_name = generated_or_empty(*fields, "app_name");
  listing.description = generated_or_empty(*fields, "description");
  fill_generated_texts(listing, *fields);
  listing.screenshots_json = "[]";
  listing.image_assets = "{}";
  if (const auto shots = row_id(args.screenshot_project_id); shots && *shots != 0) {
    // Slides keep their asset references; the map travels with them. A project that can't
    // be read leaves the listing without screenshots.
    if (auto project = database->get_screenshot_project(*shots)) {
      listing.screenshots_json = project->slides_json;
      listing.image_assets = project->image_assets;
    }
  }
  listing.app_url = args.app_url;
  listing.screenshot_project_id = static_cast<std::uint64_t>(args.screenshot_project_id);
  listing.target_keywords = keywords_json(keywords);
  listing.listing_group_id = 0;

  auto stored = database->create_listing(listing);
  if (!stored) return std::unexpected(stored.error().message);
  return write_result(db::store_listing_to_pretty_json(*stored));
}

RunResult run_expand(const std::string& language, const std::string& mode,
                     std::int64_t listing_id) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  const auto source_row = row_id(listing_id);
  auto loaded = source_row ? database->get_listing_by_id(*source_row)
                           : db::Result<db::StoreListing>(std::unexpected(db::Error::no_rows()));
  if (!loaded) return std::unexpected(loaded.error().message);
  const db::StoreListing source = std::move(*loaded);

  const std::string& store_code = source.store;
  const std::string store_name = keyword_store_name(store_code);
  const ai::AIConfig ai_config = build_ai_config();

  auto group = group_of(*database, source);
  if (!group) return std::unexpected(group.error().message);
  for (const auto& member : *group) {
    if (member.language == language) {
      return std::unexpected(
          fmt::format("A {} listing already exists (ID {}). Use get-listing --id {} instead.",
                      text::to_upper(language), member.id, member.id));
    }
  }

  note(fmt::format("Expanding listing {} ({}/{}) \u2192 {}/{} [{}]", listing_id, store_code,
                   source.language, store_code, language, mode));
  const bool optimized = mode == "optimized";
  if (!optimized && mode != "quick") {
    return std::unexpected(fmt::format("Unknown mode: {}. Use 'quick' or 'optimized'.", mode));
  }

  const std::string app_name_for_ai =
      source.brand_name.empty() ? source.app_name : source.brand_name;
  std::vector<std::string> keywords;
  if (optimized) {
    note(fmt::format("Scanning keywords for {}/{}...", store_code, language));
    scan_engine::ScanRequest request;
    request.idea = fmt::format("{}\n\n{}", source.app_name, source.description);
    request.languages = {language};
    request.ai_config = ai_config;
    request.max_keywords = kOptimizedScanKeywords;
    if (source.project_id != 0) request.project_id = source.project_id;
    request.store = store_name;
    request.headless = true;
    auto scan = run_scan_engine(request, *database);
    if (!scan) return std::unexpected(scan.error());
    note(fmt::format("Scan {} complete, {} keywords found", scan->scan_id, scan->results.size()));
    note("Generating optimized listing...");
    for (const auto& result : scan->results) {
      if (keywords.size() == kOptimizedListingKeywords) break;
      keywords.push_back(result.english_keyword);
    }
  } else {
    if (source.project_id != 0) {
      // A project whose keywords can't be read counts as one without keywords.
      auto best = database->get_project_keywords(source.project_id, store_name, language,
                                                 kProjectKeywordLimit);
      if (best) keywords = std::move(*best);
    }
    if (keywords.empty()) keywords = listing_target_keywords(source);
    note(fmt::format("Generating listing in {}...", language));
  }

  ai::FullListingInput input;
  input.app_info = fmt::format("{}\n\n{}", app_name_for_ai, source.description);
  input.app_name = app_name_for_ai;
  input.keywords = keywords;
  input.store = store_code;
  input.language = language;
  auto fields = ai::generate_full_listing_with_name(ai_config, input, &*database);
  if (!fields) return std::unexpected(fields.error());

  db::StoreListing listing;
  listing.project_id = source.project_id;
  listing.store = source.store;
  listing.language = language;
  listing.brand_name = source.brand_name;
  fill_generated_texts(listing, *fields);
  listing.app_url = source.app_url;
  listing.target_keywords = keywords_json(keywords);
  if (optimized) {
    listing.app_name = generated(*fields, "app_name").value_or(source.app_name);
    listing.description = generated_or_empty(*fields, "description");
    listing.screenshots_json = "[]";
    listing.image_assets = "{}";
    listing.screenshot_project_id = 0;
  } else {
    const std::string app_name = generated_or_empty(*fields, "app_name");
    const std::string description = generated_or_empty(*fields, "description");
    listing.app_name = app_name.empty() ? source.app_name : app_name;
    listing.description = description.empty() ? source.description : description;
    std::string context = generated_or_empty(*fields, "subtitle");
    if (context.empty()) context = generated_or_empty(*fields, "short_description");
    if (context.empty()) context = source.app_name;
    note("Rewriting screenshot texts...");
    Slides slides = rewritten_slides(source, context, keywords, language, ai_config, *database);
    listing.screenshots_json = std::move(slides.slides);
    listing.image_assets = std::move(slides.assets);
    listing.feature_graphic = source.feature_graphic;
    listing.preview_video_url = source.preview_video_url;
    listing.screenshot_project_id = source.screenshot_project_id;
  }

  auto stored = database->create_listing_in_group_of(source.id, listing);
  if (!stored) return std::unexpected(stored.error().message);
  return write_result(db::store_listing_to_pretty_json(*stored));
}

}  // namespace kavrel::cli
