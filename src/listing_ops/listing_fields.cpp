/*
 * Picks the texts of a store listing by target store, then sends each one to the AI as its own
 * request and gathers the answers into a map keyed by field name.
 */
#include "listing_ops/listing_fields.h"

#include "ai/ai.h"
#include "runtime/bounded.h"

namespace kavrel::listing_ops {

ListingFields localisable_fields(const db::StoreListing& source, std::string_view target_store) {
  // The match is exact, so "Google_Play" gets the longer list below. Empty texts are listed too.
  if (target_store == "google_play") {
    return {{"app_name", source.app_name},
            {"description", source.description},
            {"short_description", source.short_description}};
  }
  return {{"app_name", source.app_name},
          {"description", source.description},
          {"subtitle", source.subtitle},
          {"keywords", source.keywords},
          {"promotional_text", source.promotional_text},
          {"whats_new", source.whats_new}};
}

std::map<std::string, std::string> translate_fields(const ai::AIConfig& config,
                                                    const ListingFields& fields,
                                                    const FieldTranslationTarget& target,
                                                    db::Database* database,
                                                    const ai::ChatOptions& options) {
  // Sized up front so that each finished request can store its pair by field index. The slots are
  // read right after run_bounded, which must therefore have run every callback before it returns.
  std::vector<std::pair<std::string, std::string>> results(fields.size());
  runtime::run_bounded(
      fields.size(), fields.size(),
      [&](std::size_t i) {
        ai::FieldTranslationInput input;
        input.field = fields[i].first;
        input.source_text = fields[i].second;
        input.target_language = target.language;
        input.target_store = target.store;
        input.description_context = target.description_context;
        return ai::translate_listing_field_or_source(config, input, database, options);
      },
      [&](std::size_t i, std::pair<std::string, std::string> result) {
        results[i] = std::move(result);
      });
  // Filled in field order, whatever order the requests finished in.
  std::map<std::string, std::string> by_name;
  // Assigning through operator[] lets the later of two equal names win: (subtitle, A) then
  // (subtitle, B) leaves B.
  for (auto& [name, text] : results) by_name[std::move(name)] = std::move(text);
  return by_name;
}

}  // namespace kavrel::listing_ops
