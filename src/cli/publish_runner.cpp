// publish: a listing's group (or some of its languages) sent to its store in one run of the
// same publisher the window uses, the slides drawn by the headless renderer first.
#include <fmt/format.h>

#include <atomic>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/runner_support.h"
#include "db/database.h"
#include "image_assets/image_assets.h"
#include "json/json.h"
#include "screenshot_renderer/sizes.h"
#include "screenshot_renderer/slide_renderer.h"
#include "store_publish/store_publish.h"

namespace kavrel::cli {

namespace {

// Set by mark_run_failed_after_report and not reset here, so it holds for the rest of the process.
std::atomic<bool> g_failed_after_report{false};

// Folds only A to Z, independent of the locale: "pt-BR" equals "PT-br", while bytes outside ASCII
// must match exactly.
bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// The record of one listing, texts only.
store_publish::PublishListingData record_of(const db::StoreListing& listing, std::string_view store,
                                            std::string_view app_id) {
  store_publish::PublishListingData record;
  record.store = store;
  record.app_id = app_id;
  record.language = listing.language;
  record.app_name = listing.app_name;
  record.subtitle = listing.subtitle;
  record.description = listing.description;
  record.short_description = listing.short_description;
  record.keywords = listing.keywords;
  record.promotional_text = listing.promotional_text;
  record.whats_new = listing.whats_new;
  return record;
}

// Draws the listing's slides at the store's sizes into the record. A listing whose asset
// map can't be put back into its slides goes out without pictures.
RunResult add_screenshots(const db::StoreListing& listing, bool play,
                          store_publish::PublishListingData& record) {
  auto slides = image_assets::resolve_image_assets(listing.screenshots_json, listing.image_assets);
  // No slides is a success without pictures, unlike a failed rendering further down, which is
  // returned as an error and stops the run.
  if (!slides || slides->empty() || *slides == "[]") return {};

  std::vector<const screenshot_renderer::ScreenshotSize*> sizes;
  if (play) {
    sizes = screenshot_renderer::get_sizes("android");
    write_to_stderr(fmt::format("  Rendering screenshots for {} (Android)...\n", listing.language));
  } else {
    for (std::string_view key : {"iphone65", "iphone69"}) {
      auto rows = screenshot_renderer::get_sizes(key);
      // Only the first size of each key is drawn. A key without sizes is skipped, so the count
      // printed below can be less than two.
      if (!rows.empty()) sizes.push_back(rows.front());
    }
    write_to_stderr(fmt::format("  Rendering screenshots for {} ({} size(s))...\n",
                                listing.language, sizes.size()));
  }
  auto rendered =
      screenshot_renderer::render_slides_to_base64(*slides, sizes, play ? "play" : "jpeg");
  if (!rendered) return std::unexpected(rendered.error());

  // The two stores take different shapes: Play gets one list of pictures, Apple one set per
  // display type. A rendered key that has no display type is left out.
  if (play) {
    if (auto it = rendered->find("android"); it != rendered->end()) record.screenshots = it->second;
  } else {
    for (auto& [key, images] : *rendered) {
      if (auto type = screenshot_renderer::apple_display_type(key))
        record.screenshot_sets[std::string(*type)] = std::move(images);
    }
  }
  return {};
}

}  // namespace

void mark_run_failed_after_report() { g_failed_after_report = true; }
bool run_failed_after_report() { return g_failed_after_report; }

// The result keeps the order of the listings, not of the codes. The break adds a listing once even
// if its code is repeated, as in "en,EN".
std::vector<db::StoreListing> filter_listings_by_languages(
    const std::vector<db::StoreListing>& listings, const std::vector<std::string>& codes) {
  std::vector<db::StoreListing> out;
  for (const auto& listing : listings) {
    for (const auto& code : codes) {
      if (equal_ascii_case_insensitive(listing.language, code)) {
        out.push_back(listing);
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> listing_languages(const std::vector<db::StoreListing>& listings) {
  std::vector<std::string> out;
  out.reserve(listings.size());
  for (const auto& listing : listings) out.push_back(listing.language);
  return out;
}

std::string db_error_text(const db::Error& error) { return error.message; }

// Finds the listing, widens it to its group, narrows that by language, builds all records and
// publishes them in one call. Progress and refusals go to standard error, so standard output
// carries only the final JSON.
RunResult run_publish(std::int64_t listing_id, const std::optional<std::string>& languages,
                      bool no_screenshots) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  const auto id = row_id(listing_id);
  // A number that can't be a row id is reported with the same text as a row that doesn't exist.
  if (!id) return std::unexpected(db::Error::no_rows().message);
  auto start = database->get_listing_by_id(*id);
  if (!start) return std::unexpected(db_error_text(start.error()));

  // Any store value other than "google_play" takes the Apple path, here and in the rendering and
  // publishing below.
  const bool play = start->store == "google_play";
  const std::string store = play ? "play" : "apple";
  const std::string app_id = extract_app_id(start->app_url, store);
  // Checked before the group is read or a slide is drawn, since no record can be sent without the
  // app's id.
  if (app_id.empty()) {
    return std::unexpected(
        std::string("No store URL set on this listing. Add the store URL in the app first."));
  }

  std::vector<db::StoreListing> selected;
  // A group id of 0 marks a listing without a group, which is published alone.
  if (start->listing_group_id != 0) {
    auto group = database->get_listing_siblings(start->listing_group_id);
    if (!group) return std::unexpected(db_error_text(group.error()));
    selected = std::move(*group);
  } else {
    selected.push_back(*start);
  }

  if (languages) {
    selected = filter_listings_by_languages(selected, split_comma_list(*languages));
    if (selected.empty()) {
      // The filter has already replaced `selected`, so the group is read again to name the
      // languages on offer. If this read fails, the list is empty and the language error is still
      // the one returned.
      auto group = database->get_listing_siblings(start->listing_group_id);
      const std::vector<std::string> available =
          group ? listing_languages(*group) : std::vector<std::string>{};
      return std::unexpected(fmt::format("No listings found for language(s): {}. Available: {}",
                                         *languages, join(available, ", ")));
    }
  }

  write_to_stderr(fmt::format("Publishing {} listing(s) to {} store ({})...\n", selected.size(),
                              store, no_screenshots ? "text only" : "with screenshots"));

  // Everything is drawn before the first request to the store: a failed rendering has
  // published nothing.
  std::vector<store_publish::PublishListingData> records;
  records.reserve(selected.size());
  for (const auto& listing : selected) {
    auto record = record_of(listing, store, app_id);
    if (!no_screenshots) {
      // The first listing that can't be drawn ends the run, and the records built so far are
      // dropped.
      if (auto drawn = add_screenshots(listing, play, record); !drawn) return drawn;
    }
    records.push_back(std::move(record));
  }

  auto outcome = play ? store_publish::publish_to_play_store(records)
                      : store_publish::publish_to_app_store(records);
  // An error here means the publisher gave no outcome; a store that answered but refused something
  // is handled next.
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->success) {
    // Not a fault of the run, but scripts check the status: the store did not take
    // everything, so the run fails after saying why.
    write_to_stderr("Publish failed: " + outcome->message + "\n");
    // The empty result returned next looks like success, so the caller has to ask
    // run_failed_after_report() for the exit status. Nothing is written to standard output on this
    // path.
    mark_run_failed_after_report();
    return {};
  }
  json::OrderedJson document = json::OrderedJson::object();
  document["success"] = true;
  document["message"] = outcome->message;
  return write_result(json::to_pretty(document));
}

}  // namespace kavrel::cli
