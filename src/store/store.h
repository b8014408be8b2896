// Public face of the store vocabulary: which store (`Store`) and the text each edge of the
// program names it by, the figures a store's search result shows about an app
// (AppMetadata), and the storefront country of a content language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "store/app_metadata.h"
#include "store/countries.h"

namespace kavrel::store {

enum class Store { GooglePlay, AppStore };

// The name in the rows a scan writes and in the records the store readers fill: keyword
// results, rank history, competitors, competitor reviews, search-cache keys ("Google Play",
// "App Store"). Stored files hold these texts, so they never change.
constexpr std::string_view name(Store store) {
  return store == Store::GooglePlay ? "Google Play" : "App Store";
}

// The code listings, commands, command-line options and the JSON form use ("google_play",
// "app_store").
constexpr std::string_view code(Store store) {
  return store == Store::GooglePlay ? "google_play" : "app_store";
}

// The store of a name or a code, compared byte for byte (no trimming or case folding);
// absent for any other text.
constexpr std::optional<Store> from_name(std::string_view text) {
  for (Store store : {Store::GooglePlay, Store::AppStore})
    if (name(store) == text) return store;
  return std::nullopt;
}
constexpr std::optional<Store> from_code(std::string_view text) {
  for (Store store : {Store::GooglePlay, Store::AppStore})
    if (code(store) == text) return store;
  return std::nullopt;
}

}  // namespace kavrel::store

// A Store in JSON is its code. Anything else reads as
// "unknown variant `x`, expected `google_play` or `app_store`" (a string) or
// "invalid type: ..., expected enum Store".
template <>
struct kavrel::json::Codec<kavrel::store::Store> {
  static std::expected<kavrel::store::Store, std::string> decode(const Json& value);
  static OrderedJson encode(const kavrel::store::Store& store);
};
