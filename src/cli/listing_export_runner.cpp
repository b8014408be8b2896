// get-listing: one listing as a document, and with an export folder its slides drawn into
// PNG files there.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/runner_support.h"
#include "db/database.h"
#include "image_assets/image_assets.h"
#include "json/json.h"
#include "screenshot_renderer/png_export.h"
#include "screenshot_renderer/sizes.h"

namespace kavrel::cli {

namespace {

// The size keys in the order the option's help lists them.
std::string accepted_size_keys() {
  std::string out;
  for (const auto& size : screenshot_renderer::all_sizes()) {
    out += size.key;
    out += ", ";
  }
  return out + "all";
}

// The listing as a generic object: its members print in ascending key order. The asset map
// holds every embedded picture and can be very large, so it is left out unless asked for.
RunResult print_listing(const db::StoreListing& listing, bool include_assets,
                        const std::vector<std::filesystem::path>* exported) {
  json::Json document = db::store_listing_to_json_value(listing);
  if (!include_assets) (void)db::strip_image_assets(document);
  if (exported) {
    json::Json paths = json::Json::array();
    for (const auto& path : *exported) paths.push_back(path.string());
    document["exported_screenshots"] = std::move(paths);
  }
  return write_result(json::to_pretty(document));
}

// The number of slides the export will draw: 0 for text that is no JSON array (the export
// itself then says what is wrong with it).
std::size_t slide_count(std::string_view slides) {
  auto parsed = json::parse(slides);
  return parsed && parsed->is_array() ? parsed->size() : 0;
}

}  // namespace

RunResult run_get_listing(const GetListing& args) {
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  const auto id = row_id(args.id);
  if (!id) return std::unexpected(db::Error::no_rows().message);
  auto listing = database->get_listing_by_id(*id);
  if (!listing) return std::unexpected(listing.error().message);

  if (!args.export_screenshots) return print_listing(*listing, args.include_assets, nullptr);
  const std::string& folder = *args.export_screenshots;

  const auto sizes = screenshot_renderer::get_sizes(args.size);
  if (sizes.empty()) {
    return std::unexpected(fmt::format("Unknown screenshot size {}. Accepted sizes: {}",
                                       json::quote(args.size), accepted_size_keys()));
  }

  auto slides =
      image_assets::resolve_image_assets(listing->screenshots_json, listing->image_assets);
  if (!slides) return std::unexpected(slides.error());
  if (slides->empty() || *slides == "[]") {
    write_to_stderr("No screenshots to export.\n");
    return print_listing(*listing, args.include_assets, nullptr);
  }

  write_to_stderr(fmt::format("Rendering {} screenshot(s) at {} size(s)...\n", slide_count(*slides),
                              sizes.size()));
  auto written = screenshot_renderer::render_slides_to_png(*slides, sizes, folder);
  if (!written) return std::unexpected(written.error());
  write_to_stderr(fmt::format("Exported {} image(s) to {}\n", written->size(), folder));
  return print_listing(*listing, args.include_assets, &*written);
}

}  // namespace kavrel::cli
