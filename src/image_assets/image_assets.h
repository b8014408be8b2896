// Images embedded in slides as data URLs live apart from the slides text: before slides are
// stored, every embedded image moves into an asset map (id -> data URL) and the slide keeps
// the short reference "asset:<id>"; when slides are read back, the references get their data
// again. Slides stay small enough to list, diff and send around, and one image used on many
// slides is stored once.
//
// Only these places of the slides text are looked at: slides[i].elements[j].props.src,
// .props.image and every value of .props.responsiveSrc (by ascending key). Everything else
// is carried through untouched. An image value is a string beginning with "data:image/".
//
// All functions are pure: they touch no storage, and the caller stores what they return
// (nothing at all when one fails).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/json.h"

namespace kavrel::image_assets {

// Asset id -> the full data URL.
using AssetMap = std::unordered_map<std::string, std::string>;

inline constexpr std::string_view kImagePrefix = "data:image/";
inline constexpr std::string_view kReferencePrefix = "asset:";
inline constexpr std::string_view kIdPrefix = "img_";

struct Extracted {
  std::string slides;  // compact JSON, object keys in ascending byte order
  AssetMap assets;     // the images moved out by this call
};

// Moves every image out of the slides. Ids are numbered from img_1 on every call; the same
// data twice gets one id. Errors: "Invalid slides JSON: {}" (with the reader's line and
// column), "Failed to serialize cleaned slides: {}".
std::expected<Extracted, std::string> extract_image_assets(std::string_view slides);

// Folds `assets` into the stored asset map text (empty or "{}" = no assets); an id already
// stored takes the new data. Nothing stored is ever dropped. Gives compact JSON ("{}" when
// empty). Errors: "Invalid existing assets JSON: {}", "Failed to serialize merged assets: {}".
std::expected<std::string, std::string> merge_assets(std::string_view stored,
                                                     const AssetMap& assets);

// Puts the data back in place of every reference the asset map text holds; references it
// lacks stay. With an empty map (or "{}") the slides text comes back as is, not even parsed.
// Errors: "Invalid assets JSON: {}", "Invalid slides JSON: {}",
// "Failed to serialize resolved slides: {}".
std::expected<std::string, std::string> resolve_image_assets(std::string_view slides,
                                                             std::string_view assets);

// Moves the image under props[key] into `map` (reusing the id of equal data already in
// `map`, else numbering "img_{++counter}"). Does nothing when props is not an object, the key
// is absent or its value is not an image.
void extract_value(json::Json& props, std::string_view key, AssetMap& map, std::uint32_t& counter);
// Puts map's data in place of the reference under props[key]; nothing when props is not an
// object, the key is absent, its value is not a reference or the map lacks the id.
void resolve_value(json::Json& props, std::string_view key, const AssetMap& map);

// What a save stores: the cleaned slides and the merged asset map text.
struct StoredSlides {
  std::string slides;
  std::string assets;
};

// Extract, then merge into `stored` (the record's asset map text), for the save commands.
// Unlike extract followed by merge, a save never replaces stored data under an id: the slides
// may still refer to a stored id (say asset:img_1) beside a new inline image that a fresh
// extract would also call img_1, and overwriting would show the wrong picture there. So an
// image whose data is already stored keeps that stored id (saving slides that were loaded
// resolved adds nothing), and new images are numbered after the highest stored img_N. With
// nothing stored the ids are extract's own (img_1, img_2, ...). Errors: those of extract and
// merge, and "Too many image assets" when no img_N id is left.
std::expected<StoredSlides, std::string> prepare_for_storage(std::string_view slides,
                                                             std::string_view stored);

}  // namespace kavrel::image_assets
