// Scan history and analytics: the finished scans, their results, insights and competitors,
// rank history and changes, score trends, top movers and the dashboard figures.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/db_reply.h"
#include "commands/record_commands.h"
#include "db/database.h"
#include "json/json.h"
#include "json/record.h"
#include "text/text.h"

namespace kavrel::commands {

namespace {

using detail::answer;
using detail::answer_bool;
using detail::answer_records;

// A list of records with a db::to_json form of their own.
template <class T>
CommandResult answer_each(db::Result<std::vector<T>> result) {
  // Here each row is converted by db::to_json, where answer_records goes through json::Record.
  // Starting from an explicit array makes an empty list come out as [] instead of null.
  return answer(std::move(result), [](const std::vector<T>& rows) {
    json::OrderedJson out = json::OrderedJson::array();
    for (const T& row : rows) out.push_back(db::to_json(row));
    return json::to_compact(out);
  });
}

// The view points into `text`, so the caller must keep that string alive while the result is used.
// An absent text stays absent and doesn't turn into an empty one.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// Empty pieces between commas are kept: "a, b,,c" gives "a", "b", "" and "c", and a trailing comma
// adds one last empty piece.
std::vector<std::string> split_seed_keywords(std::string_view seeds) {
  std::vector<std::string> out;
  // Without this return the loop would give one empty keyword for an empty text instead of an
  // empty list.
  if (seeds.empty()) return out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = seeds.find(',', start);
    const std::string_view piece = seeds.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Added before the end test, so the piece after the last comma isn't lost.
    out.emplace_back(text::trim(piece));
    if (comma == std::string_view::npos) break;
    // After a trailing comma this equals the text's size, which find and substr both accept; the
    // next round then adds the empty piece and stops.
    start = comma + 1;
  }
  return out;
}

// An absent projectId reaches the database as nullopt, not as 0.
CommandResult cmd_get_scan_history(CommandContext& c) {
  const auto project_id = c.take<std::optional<std::uint64_t>>("projectId");
  return answer_each(c.db().get_scan_history(project_id));
}

CommandResult cmd_get_detailed_scan(CommandContext& c) {
  // keyword_results_to_json already gives the reply's JSON text, so to_compact isn't needed here.
  return answer(c.db().get_scan_results(c.take<std::uint64_t>("scanId")),
                [](const auto& results) { return db::keyword_results_to_json(results); });
}

CommandResult cmd_get_scan_meta(CommandContext& c) {
  return answer(c.db().get_scan_meta(c.take<std::uint64_t>("scanId")), [](const db::ScanMeta& m) {
    json::OrderedJson out = json::OrderedJson::object();
    out["appIdea"] = m.app_idea;
    out["chosenLanguages"] = m.chosen_languages;
    out["seedKeywords"] = split_seed_keywords(m.seed_keywords);
    return json::to_compact(out);
  });
}

// The database's false is a successful reply holding false; only a database error rejects the
// call.
CommandResult cmd_delete_scan(CommandContext& c) {
  return answer_bool(c.db().delete_scan(c.take<std::uint64_t>("scanId")));
}

CommandResult cmd_get_all_scans_brief(CommandContext& c) {
  return answer_each(c.db().get_all_scans_brief());
}

CommandResult cmd_get_rank_history(CommandContext& c) {
  const auto keyword = c.take<std::string>("keyword");
  const auto language = c.take<std::string>("language");
  const auto store = c.take<std::string>("store");
  // All three are strings, so a swapped order would still compile and merely look up the wrong
  // history.
  return answer_records(c.db().get_rank_history(keyword, language, store));
}

CommandResult cmd_get_rank_changes_for_scan(CommandContext& c) {
  return answer_records(c.db().get_rank_changes_for_scan_detailed(c.take<std::uint64_t>("scanId")));
}

CommandResult cmd_get_keyword_trend(CommandContext& c) {
  const auto keyword = c.take<std::string>("keyword");
  const auto language = c.take<std::string>("language");
  return answer_records(c.db().get_keyword_trend(keyword, language));
}

CommandResult cmd_get_top_movers(CommandContext& c) {
  const auto limit = c.take<std::optional<std::uint32_t>>("limit");
  const auto project_id = c.take<std::optional<std::uint64_t>>("projectId");
  // Only an absent limit gets the default; a given one, 0 included, is passed on unchanged.
  return answer_records(c.db().get_top_movers(limit.value_or(kDefaultTopMoversLimit), project_id));
}

CommandResult cmd_get_analytics(CommandContext& c) {
  const auto project_id = c.take<std::optional<std::uint64_t>>("projectId");
  // Has to be a named local: view() below points into it, and the string must live until the query
  // is done.
  const auto language = c.take<std::optional<std::string>>("language");
  return answer(c.db().get_analytics(project_id, view(language)),
                [](const db::Analytics& a) { return json::to_compact(json::to_json(a)); });
}

CommandResult cmd_get_review_insights(CommandContext& c) {
  return answer(c.db().get_review_insights(c.take<std::uint64_t>("scanId")),
                [](const auto& insights) { return db::review_insights_to_json(insights); });
}

CommandResult cmd_get_competitor_apps(CommandContext& c) {
  return answer_records(c.db().get_competitor_apps(c.take<std::uint64_t>("scanId")));
}

// Looks up by project, where cmd_get_competitor_apps looks up by a single scan.
CommandResult cmd_get_project_competitors(CommandContext& c) {
  return answer_records(c.db().get_project_competitors(c.take<std::uint64_t>("projectId")));
}

CommandResult cmd_get_competitors_without_description(CommandContext& c) {
  return answer_records(
      c.db().get_competitors_without_description(c.take<std::uint64_t>("projectId")));
}

}  // namespace kavrel::commands
