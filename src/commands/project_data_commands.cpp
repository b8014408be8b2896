// Projects, favourite keywords, the project keyword lists for listing work, the cache of
// store searches, and the data backup (export and import of one JSON document).
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/args.h"
#include "commands/db_reply.h"
#include "commands/record_commands.h"
#include "db/database.h"
#include "json/json.h"

namespace kavrel::commands {

namespace {

using detail::answer;
using detail::answer_bool;
using detail::answer_number;

}  // namespace

// The std::any holds a db::FavoriteEntry, the same type cmd_add_favorite takes out. Change the two
// together, since a std::any gives its value back only as its exact type.
std::expected<std::any, std::string> decode_favorite_entry(
    const json::Json& value, const std::vector<RepeatedKey>& repeated) {
  return decode_record<db::FavoriteEntry>(value, repeated);
}

CommandResult cmd_create_project(CommandContext& c) {
  const auto name = c.take<std::string>("name");
  const auto description = c.take<std::string>("description");
  return answer_number(c.db().create_project(name, description));
}

CommandResult cmd_update_project(CommandContext& c) {
  const auto id = c.take<std::uint64_t>("id");
  const auto name = c.take<std::string>("name");
  const auto description = c.take<std::string>("description");
  return answer_bool(c.db().update_project(id, name, description));
}

CommandResult cmd_delete_project(CommandContext& c) {
  return answer_bool(c.db().delete_project(c.take<std::uint64_t>("id")));
}

CommandResult cmd_get_projects(CommandContext& c) {
  return answer(c.db().get_projects(), [](const std::vector<db::Project>& projects) {
    // Started as an array so that having no projects answers [] and not null.
    json::OrderedJson out = json::OrderedJson::array();
    for (const auto& p : projects) out.push_back(db::to_json(p));
    return json::to_compact(out);
  });
}

// Only the limit gets a default here: left out it becomes 20, while an explicit 0 is passed on as
// 0. A left-out language stays absent on its way to the database and is not replaced by
// kDefaultListingLanguage, unlike in cmd_get_listing.
CommandResult cmd_get_project_keywords(CommandContext& c) {
  const auto project_id = c.take<std::uint64_t>("projectId");
  const auto store = c.take<std::string>("store");
  const auto language = c.take<std::optional<std::string>>("language");
  const auto limit = c.take<std::optional<std::uint32_t>>("limit");
  // The view borrows the text of language above, which must outlive the database call. An empty
  // text still counts as a language given; only an absent one leaves the view unset.
  std::optional<std::string_view> language_view;
  if (language) language_view = *language;
  return answer(c.db().get_project_keywords(project_id, store, language_view,
                                            limit.value_or(kDefaultProjectKeywordsLimit)),
                [](const std::vector<std::string>& keywords) {
                  return json::to_compact(json::Json(keywords));
                });
}

// Here the language is required, so it is taken as a plain string, and a left-out limit becomes 50
// instead of 20.
CommandResult cmd_get_project_keywords_with_scores(CommandContext& c) {
  const auto project_id = c.take<std::uint64_t>("projectId");
  const auto store = c.take<std::string>("store");
  const auto language = c.take<std::string>("language");
  const auto limit = c.take<std::optional<std::uint32_t>>("limit");
  return answer(c.db().get_project_keywords_with_scores(
                    project_id, store, language, limit.value_or(kDefaultKeywordsWithScoresLimit)),
                [](const std::vector<db::KeywordScore>& scores) {
                  return json::to_compact(db::keyword_scores_to_json(scores));
                });
}

// The entry arrives already decoded by decode_favorite_entry, so no field is checked here.
CommandResult cmd_add_favorite(CommandContext& c) {
  return answer_number(c.db().add_favorite(c.take<db::FavoriteEntry>("fav")));
}

CommandResult cmd_get_favorites(CommandContext& c) {
  return answer(c.db().get_favorites(),
                [](const auto& entries) { return db::favorite_entries_to_json(entries); });
}

CommandResult cmd_delete_favorite(CommandContext& c) {
  return answer_bool(c.db().delete_favorite(c.take<std::uint64_t>("id")));
}

CommandResult cmd_cache_size(CommandContext& c) { return answer_number(c.db().cache_size()); }

CommandResult cmd_clear_cache(CommandContext& c) { return answer_number(c.db().clear_cache()); }

// The exported text is already JSON, and quoting it adds a second layer: {"a":1} travels as
// "{\"a\":1}". Decoding the reply once gives back the document's text, the form cmd_import_data
// takes.
CommandResult cmd_export_all_data(CommandContext& c) {
  // The front end saves the document as a file: it travels as one JSON string.
  return answer(c.db().export_all_data(),
                [](const std::string& text) { return json::quote(text); });
}

// The document comes as text and goes to the database unparsed. The reply is a sentence, not an
// object: counts of 2, 40 and 3 answer "Imported 2 scans, 40 keyword results, 3 favorites" as a
// JSON string.
CommandResult cmd_import_data(CommandContext& c) {
  const auto text = c.take<std::string>("jsonData");
  return answer(c.db().import_data(text), [](const db::ImportCounts& counts) {
    return json::quote(fmt::format("Imported {} scans, {} keyword results, {} favorites",
                                   counts.scans, counts.keyword_results, counts.favorites));
  });
}

}  // namespace kavrel::commands
