// Single listing fields: the extra App Store fields of a new listing (keyword field,
// promotional text, release notes), each from a chat call of its own, and the
// localisation of one field of an existing listing into another language.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/client.h"

namespace kavrel::ai {

// One extra field: sends the prepared request with the field name as the usage operation
// and yields (field, text), the reply trimmed and stripped of surrounding double quotes.
// Never fails: a failed call is logged as a warning and yields (field, "").
std::pair<std::string, std::string> generate_listing_field(std::string field,
                                                           const ChatCompletionRequest& request,
                                                           const AIConfig& config,
                                                           db::Database* database = nullptr,
                                                           const ChatOptions& options = {});

struct FieldTranslationInput {
  // The listing field's name: "app_name", "subtitle", "short_description", "keywords",
  // "promotional_text", "description", "whats_new"; any other name is translated as plain
  // text without a limit.
  std::string field;
  // The field's current text, sent as given.
  std::string source_text;
  // Language code of the new listing.
  std::string target_language;
  // "google_play" or another store code; only the app name's label depends on it.
  std::string target_store;
  // The listing's full description in the source language, shown to the model (not to be
  // translated) for the short fields; empty for none.
  std::string description_context;
};

// The localised text of one field, from one chat call with the operation
// "translate_{field}". A source text that is blank after trimming gives "" without a call.
// Short fields (app name, subtitle, short description) use the short-form prompt at
// temperature 0.5 and see the description context; the others use the general prompt at
// 0.3. The reply is trimmed, stripped of surrounding double quotes and of markdown, then cut
// to the field's limit in Unicode scalar values (app_name and subtitle 30,
// short_description 80, keywords 100, promotional_text 170; the others are never cut): the
// keyword field back to its last comma within the limit, the others to their last blank.
// Errors: the chat call's text unchanged.
std::expected<std::string, std::string> translate_listing_field(const AIConfig& config,
                                                                const FieldTranslationInput& input,
                                                                db::Database* database = nullptr,
                                                                const ChatOptions& options = {});

// translate_listing_field for a market expansion, where one failed field must not stop the
// others: yields (field, localised text), or on failure logs a warning and yields
// (field, the source text exactly as passed in).
std::pair<std::string, std::string> translate_listing_field_or_source(
    const AIConfig& config, const FieldTranslationInput& input, db::Database* database = nullptr,
    const ChatOptions& options = {});

}  // namespace kavrel::ai
