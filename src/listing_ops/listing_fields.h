// The text fields of a listing localised into another language, every field's AI request in
// flight at once, one failed field falling back to its source text without stopping the
// others.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/client.h"
#include "db/database.h"

namespace kavrel::db {
class Database;
}

namespace kavrel::listing_ops {

// (field name, text) pairs in the order they are sent.
using ListingFields = std::vector<std::pair<std::string, std::string>>;

// The fields a listing for `target_store` carries over from `source`, each with the
// source's text: exactly "google_play" gives app_name, description, short_description; any
// other store app_name, description, subtitle, keywords, promotional_text, whats_new.
ListingFields localisable_fields(const db::StoreListing& source, std::string_view target_store);

// What the translation of the fields needs besides the fields themselves.
struct FieldTranslationTarget {
  std::string language;             // content language code of the new listing
  std::string store;                // store of the new listing
  std::string description_context;  // the source's description, shown for the short fields
};

// Localises every field through ai::translate_listing_field, all requests at once: each runs
// on a thread of its own (not on the task pool, so a pool task may call this even when every
// pool thread is busy). A field whose request fails yields its source text, with the warning
// "Failed to translate field, using source". The result maps each field name to its text; a
// name given twice keeps the text of its last pair. Never fails.
std::map<std::string, std::string> translate_fields(const ai::AIConfig& config,
                                                    const ListingFields& fields,
                                                    const FieldTranslationTarget& target,
                                                    db::Database* database,
                                                    const ai::ChatOptions& options = {});

}  // namespace kavrel::listing_ops
