// Records the store readers hand to the rest of the program. Google Play fills them here;
// the App Store readers (scraper) fill the same records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace kavrel::gp_http {

using store::AppMetadata;

// One store review as read from a store, before it is stored.
struct StoreReview {
  std::string text;                   // never empty
  std::optional<std::string> author;  // the reviewer's display name
  std::uint8_t rating = 0;            // 1 to 5 from Google Play

  bool operator==(const StoreReview&) const = default;
};

// One app as its store page shows it.
struct AppDetail {
  AppMetadata metadata;
  std::string app_id;                // as the caller asked for it
  std::string title;                 // empty when not found
  std::string description;           // empty when not found
  std::string store;                 // store::name(): "Google Play" or "App Store"
  std::vector<StoreReview> reviews;  // empty from the page readers; callers add reviews

  bool operator==(const AppDetail&) const = default;
};

// The outcome of one keyword search in one store and language.
struct StoreSearchResult {
  std::string keyword;                // as the caller gave it
  std::string language;               // as the caller gave it
  std::string store;                  // store::name(): "Google Play" or "App Store"
  std::vector<std::string> titles;    // in page order
  std::vector<AppMetadata> metadata;  // same apps, same order, always as long as titles

  bool operator==(const StoreSearchResult&) const = default;
};

}  // namespace kavrel::gp_http
