/*
 * Takes inline image data out of slides JSON, leaving short references in its place, and puts it
 * back on request. The data goes into a map from id to data, which has its own JSON text form. One
 * walk fixes which places may hold an image, so taking out and putting back visit the same spots.
 * Preparing slides for storage continues the numbering of the stored map and reuses the ids of
 * equal data, whereas plain extraction starts from an empty map.
 */
#include "image_assets/image_assets.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "json/record.h"

namespace kavrel::image_assets {
namespace {

using json::Json;

bool is_image(const Json& value) {
  return value.is_string() && value.get_ref<const std::string&>().starts_with(kImagePrefix);
}

std::string asset_id(std::uint32_t n) { return std::string(kIdPrefix) + std::to_string(n); }

// Calls treat(holder, key) for every place an image may sit, in the fixed walk order: per
// element props.src, props.image, then props.responsiveSrc's keys ascending (the object's
// own order: keys compare as bytes).
template <class Treat>
void walk(Json& slides, Treat&& treat) {
  // Parts of an unexpected shape are skipped without an error, and their content stays as it was.
  if (!slides.is_array()) return;
  for (Json& slide : slides) {
    if (!slide.is_object()) continue;
    auto elements = slide.find("elements");
    if (elements == slide.end() || !elements->is_array()) continue;
    for (Json& element : *elements) {
      if (!element.is_object()) continue;
      auto props = element.find("props");
      if (props == element.end()) continue;
      // treat is called even when props is no object or lacks the key, so it must check both, as
      // member does.
      treat(*props, "src");
      treat(*props, "image");
      if (!props->is_object()) continue;
      auto responsive = props->find("responsiveSrc");
      if (responsive == props->end() || !responsive->is_object()) continue;
      // treat may replace a value here but must not add or remove keys, as that would upset the
      // running iteration.
      for (auto& [key, value] : responsive->items()) treat(*responsive, key);
    }
  }
}

// The value under props[key] when props is an object holding it.
Json* member(Json& props, std::string_view key) {
  if (!props.is_object()) return nullptr;
  // find leaves the object as it is; indexing a missing key would insert a null into the slides.
  auto it = props.find(key);
  return it == props.end() ? nullptr : &*it;
}

std::expected<Json, std::string> parse_slides(std::string_view slides) {
  auto parsed = json::parse(slides);
  if (!parsed) return std::unexpected("Invalid slides JSON: " + parsed.error());
  return std::move(*parsed);
}

std::expected<std::string, std::string> write(const Json& value, std::string_view failure) {
  try {
    return json::to_compact(value);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(failure) + e.what());
  }
}

// An asset map text as a map; "" and "{}" are empty without parsing.
std::expected<AssetMap, std::string> read_map(std::string_view text, std::string_view failure) {
  AssetMap out;
  if (text.empty() || text == "{}") return out;
  auto decoded = json::decode_text<std::map<std::string, std::string>>(text);
  if (!decoded) return std::unexpected(std::string(failure) + decoded.error());
  out.reserve(decoded->size());
  for (auto& [id, data] : *decoded) out.emplace(id, std::move(data));
  return out;
}

std::string write_map(const AssetMap& map) {
  // Sorted, so the same map always gives the same text.
  std::vector<const AssetMap::value_type*> entries;
  entries.reserve(map.size());
  // Used for a reservation only: 2 for the braces, then per entry four quotes, a colon and a
  // comma. Id img_1 with data ab counts 5 + 2 + 6 = 13; escapes can need more.
  std::size_t size = 2;
  for (const auto& entry : map) {
    // Pointers spare the sort from copying image data; they hold as long as map isn't changed.
    entries.push_back(&entry);
    size += entry.first.size() + entry.second.size() + 6;
  }
  std::ranges::sort(entries, {}, [](const auto* e) -> const std::string& { return e->first; });
  std::string out;
  out.reserve(size);
  out += '{';
  for (const auto* entry : entries) {
    if (out.size() > 1) out += ',';
    json::write_string(out, entry->first);
    out += ':';
    json::write_string(out, entry->second);
  }
  out += '}';
  return out;
}

// The id under which `map` holds `data`; the least one (shortest, then by bytes) when several
// do, so the choice doesn't depend on the map's order.
std::optional<std::string> find_data(const AssetMap& map, const std::string& data) {
  std::optional<std::string> best;
  for (const auto& [id, value] : map) {
    if (value != data) continue;
    // Length goes first so that img_9 wins over img_10, which plain byte order would put ahead.
    if (!best || id.size() < best->size() || (id.size() == best->size() && id < *best)) best = id;
  }
  return best;
}

// N of an id written as the template writes it ("img_N", N without leading zeros, 32 bits).
std::optional<std::uint32_t> id_number(std::string_view id) {
  if (!id.starts_with(kIdPrefix)) return std::nullopt;
  const std::string_view digits = id.substr(kIdPrefix.size());
  // img_07 is refused, since 7 is written img_7. Further down, 4294967296 fails as out of range
  // and 7x because the parse stops before the end.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

void extract_value(Json& props, std::string_view key, AssetMap& map, std::uint32_t& counter) {
  Json* value = member(props, key);
  if (value == nullptr || !is_image(*value)) return;
  auto& data = value->get_ref<std::string&>();
  std::string id;
  // Equal data shares one id. The lookup has to come before the move below, which takes the text
  // out of data.
  if (auto existing = find_data(map, data)) {
    id = std::move(*existing);
  } else {
    // The first id is counter + 1, and an entry already under it would be replaced, so counter
    // must not be below the highest number in map.
    id = asset_id(++counter);
    map.insert_or_assign(id, std::move(data));
  }
  *value = std::string(kReferencePrefix) + id;
}

void resolve_value(Json& props, std::string_view key, const AssetMap& map) {
  Json* value = member(props, key);
  if (value == nullptr || !value->is_string()) return;
  const auto& text = value->get_ref<const std::string&>();
  if (!text.starts_with(kReferencePrefix)) return;
  auto it = map.find(text.substr(kReferencePrefix.size()));
  // An unknown id leaves the reference in place. The data is copied, as several places may share
  // one id.
  if (it != map.end()) *value = it->second;
}

std::expected<Extracted, std::string> extract_image_assets(std::string_view slides) {
  auto value = parse_slides(slides);
  if (!value) return std::unexpected(std::move(value.error()));
  Extracted out;
  // Each call numbers from 1, so ids from two separate calls overlap and may stand for different
  // images.
  std::uint32_t counter = 0;
  walk(*value,
       [&](Json& props, std::string_view key) { extract_value(props, key, out.assets, counter); });
  auto text = write(*value, "Failed to serialize cleaned slides: ");
  if (!text) return std::unexpected(std::move(text.error()));
  out.slides = std::move(*text);
  return out;
}

std::expected<std::string, std::string> merge_assets(std::string_view stored,
                                                     const AssetMap& assets) {
  auto merged = read_map(stored, "Invalid existing assets JSON: ");
  if (!merged) return std::unexpected(std::move(merged.error()));
  // On an equal id the new data replaces the stored data; stored entries that assets doesn't
  // mention stay.
  for (const auto& [id, data] : assets) merged->insert_or_assign(id, data);
  try {
    return write_map(*merged);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to serialize merged assets: ") + e.what());
  }
}

std::expected<std::string, std::string> resolve_image_assets(std::string_view slides,
                                                             std::string_view assets) {
  // The slides come back byte for byte and unparsed, so invalid slides JSON isn't reported when
  // there is nothing to resolve.
  if (assets.empty() || assets == "{}") return std::string(slides);
  auto map = read_map(assets, "Invalid assets JSON: ");
  if (!map) return std::unexpected(std::move(map.error()));
  if (map->empty()) return std::string(slides);
  auto value = parse_slides(slides);
  if (!value) return std::unexpected(std::move(value.error()));
  walk(*value, [&](Json& props, std::string_view key) { resolve_value(props, key, *map); });
  return write(*value, "Failed to serialize resolved slides: ");
}

std::expected<StoredSlides, std::string> prepare_for_storage(std::string_view slides,
                                                             std::string_view stored) {
  auto value = parse_slides(slides);
  if (!value) return std::unexpected(std::move(value.error()));
  auto merged = read_map(stored, "Invalid existing assets JSON: ");
  if (!merged) return std::unexpected(std::move(merged.error()));

  std::uint32_t counter = 0;
  for (const auto& [id, data] : *merged) {
    // Numbering goes on after the highest number in use: with img_2 and img_7 stored, the next new
    // id is img_8 and the gap stays open. Ids of another form are ignored.
    if (auto n = id_number(id)) counter = std::max(counter, *n);
  }
  // Everything this save stores goes straight into the merged map, so equal data met again
  // later in the walk finds its id there too.
  bool exhausted = false;
  walk(*value, [&](Json& props, std::string_view key) {
    Json* slot = member(props, key);
    // The walk can't be stopped midway, so once exhausted is set each later call returns without a
    // change.
    if (slot == nullptr || !is_image(*slot) || exhausted) return;
    auto& data = slot->get_ref<std::string&>();
    std::string id;
    // Looked up before the limit is tested, so stored data still finds its id when no number is
    // left. A new image would then wrap the counter to 0, so it fails instead.
    if (auto existing = find_data(*merged, data)) {
      id = std::move(*existing);
    } else if (counter == std::numeric_limits<std::uint32_t>::max()) {
      exhausted = true;
      return;
    } else {
      id = asset_id(++counter);
      // The id is new, since counter was at least the highest number in the map before the step,
      // so emplace does insert.
      merged->emplace(id, std::move(data));
    }
    *slot = std::string(kReferencePrefix) + id;
  });
  if (exhausted) return std::unexpected(std::string("Too many image assets"));

  StoredSlides out;
  // The slides now hold references that only the merged map can resolve, so if either text can't
  // be written, neither is returned.
  auto text = write(*value, "Failed to serialize cleaned slides: ");
  if (!text) return std::unexpected(std::move(text.error()));
  out.slides = std::move(*text);
  try {
    out.assets = write_map(*merged);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to serialize merged assets: ") + e.what());
  }
  return out;
}

}  // namespace kavrel::image_assets
