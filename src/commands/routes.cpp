// The routing table: every command of the front end, in the groups of its command index.
// A route whose handler is nullptr is not built yet and answers "Command <name> not found";
// a command lands by naming its handler here (and the decoders of its record arguments).
#include "commands/routes.h"

#include <algorithm>
#include <stdexcept>

#include "ai/client.h"
#include "commands/ai_commands.h"
#include "commands/ai_listing_commands.h"
#include "commands/args.h"
#include "commands/browser_commands.h"
#include "commands/competitor_commands.h"
#include "commands/publish_command.h"
#include "commands/record_commands.h"
#include "commands/scan_commands.h"
#include "commands/screenshot_commands.h"
#include "commands/settings_page_commands.h"

namespace kavrel::commands {

namespace {

using enum ArgKind;

// ---- The settings page's commands, as their functions take them ----

CommandResult answer(SettingsReply reply) {
  // The settings functions answer a JSON value, while a route's handler answers text. An error's
  // text goes on unchanged and is not made into JSON. A value is written compactly, so the string
  // done goes out with its quotes and the number 12 as 12.
  if (!reply) return std::unexpected(std::move(reply.error()));
  return json::to_compact(*reply);
}

CommandResult save_api_key(CommandContext& c) {
  return answer(cmd_save_api_key(c.take<std::string>("apiKey")));
}
CommandResult get_api_key(CommandContext&) { return answer(cmd_get_api_key()); }
CommandResult save_play_store_credential(CommandContext& c) {
  return answer(cmd_save_play_store_credential(c.take<std::string>("jsonKey")));
}
CommandResult delete_play_store_credential(CommandContext&) {
  return answer(cmd_delete_play_store_credential());
}
CommandResult save_apple_store_credential(CommandContext& c) {
  // All three values are strings, so swapping two of them in the call below would still compile.
  // The keys have to match those of kAppleCredential.
  const auto issuer_id = c.take<std::string>("issuerId");
  const auto key_id = c.take<std::string>("keyId");
  const auto p8_key = c.take<std::string>("p8Key");
  return answer(cmd_save_apple_store_credential(issuer_id, key_id, p8_key));
}
CommandResult delete_apple_store_credential(CommandContext&) {
  return answer(cmd_delete_apple_store_credential());
}
CommandResult get_store_credential_status(CommandContext&) {
  return answer(cmd_get_store_credential_status());
}
// The client commands reach the database through the context, so their rows carry kDb. The
// credential commands above use at most their arguments, and their rows carry kNoState.
CommandResult create_cli_client(CommandContext& c) {
  return answer(cmd_create_cli_client(c.db(), c.take<std::string>("name")));
}
CommandResult list_cli_clients(CommandContext& c) { return answer(cmd_list_cli_clients(c.db())); }
CommandResult revoke_cli_client(CommandContext& c) {
  return answer(cmd_revoke_cli_client(c.db(), c.take<std::uint64_t>("id")));
}
// log_commands.cpp has functions with these four names that take a directory. Inside this unnamed
// namespace the plain name finds the versions here first, so the table's &get_logs means this one.
CommandResult get_logs(CommandContext& c) { return answer(cmd_get_logs(c.app())); }
CommandResult export_logs(CommandContext& c) { return answer(cmd_export_logs(c.app())); }
CommandResult clear_logs(CommandContext& c) { return answer(cmd_clear_logs(c.app())); }
CommandResult get_logs_size(CommandContext& c) { return answer(cmd_get_logs_size(c.app())); }
CommandResult submit_feedback(CommandContext& c) {
  const auto feedback_type = c.take<std::string>("feedbackType");
  const auto message = c.take<std::string>("message");
  return answer(cmd_submit_feedback(feedback_type, message));
}
CommandResult install_cli(CommandContext&) { return answer(cmd_install_cli()); }
CommandResult get_cli_install_status(CommandContext&) {
  return answer(cmd_get_cli_install_status());
}

// These helpers cover the kinds that recur most among the required arguments. The optional and
// list kinds are written out in braces in the lists below. The empty third field is the place of
// the record name, which these kinds don't have.
constexpr Param text(std::string_view key) { return {key, Text, {}}; }
constexpr Param id(std::string_view key) { return {key, Id, {}}; }
// The name is the record's type name as text, and decode turns the JSON into that type. A list
// that leaves decode out still compiles, with nullptr in its place, so a new record argument has
// to name its decoder.
constexpr Param record(std::string_view key, std::string_view name,
                       RecordDecoder decode = nullptr) {
  return {key, Record, name, decode};
}
// Keeps the key, record name and decoder of the AI settings in one place for the lists that need
// them. The decoder is the decode_record template itself, with no named wrapper such as
// decode_favorite_entry.
constexpr Param ai_config() { return record("aiConfig", "AIConfig", &decode_record<ai::AIConfig>); }

// ---- Argument lists, in parameter order ----

// Scan commands and progress events
constexpr Param kStartPocScan[] = {
    text("idea"),
    {"languages", TextList, {}},
    ai_config(),
    {"maxKeywords", OptU64, {}},
    {"customKeywords", OptTextList, {}},
    {"chromePath", OptText, {}},
    {"headless", OptFlag, {}},
    {"projectId", OptU64, {}},
    {"store", OptText, {}},
};

// Scan history and analytics
constexpr Param kProjectIdOpt[] = {{"projectId", OptU64, {}}};
// Shared by several routes, so a change of key or kind here has to be made in each of their
// handlers too.
constexpr Param kScanId[] = {id("scanId")};
constexpr Param kRankHistory[] = {text("keyword"), text("language"), text("store")};
constexpr Param kKeywordTrend[] = {text("keyword"), text("language")};
// The handlers shown fetch arguments by key and not by position, so limit standing ahead of
// projectId here makes no difference to them.
constexpr Param kTopMovers[] = {{"limit", OptU32, {}}, {"projectId", OptU64, {}}};
constexpr Param kAnalytics[] = {{"projectId", OptU64, {}}, {"language", OptText, {}}};
// The required form, taken as a plain number. kProjectIdOpt has the same key but may be left out,
// so exchanging the two lists changes the type a handler has to take.
constexpr Param kProjectId[] = {id("projectId")};

// Projects, favourites and data
constexpr Param kCreateProject[] = {text("name"), text("description")};
constexpr Param kUpdateProject[] = {id("id"), text("name"), text("description")};
// Serves projects, favourites, listings, screenshot projects and command-line clients alike.
// Nothing in the list says which table an id belongs to; that is settled by the handler in the
// row.
constexpr Param kId[] = {id("id")};
// The kinds decide the types the handler takes: Id goes with std::uint64_t, Text with std::string,
// OptText with an optional string and OptU32 with an optional std::uint32_t. A request with only
// projectId and store reaches cmd_get_project_keywords with no language and no limit, and the
// limit then becomes 20.
constexpr Param kProjectKeywords[] = {
    id("projectId"), text("store"), {"language", OptText, {}}, {"limit", OptU32, {}}};
// Not interchangeable with kProjectKeywords: the language is required here, and the handler takes
// it as a plain string.
constexpr Param kProjectKeywordsWithScores[] = {
    id("projectId"), text("store"), text("language"), {"limit", OptU32, {}}};
// The decoder named here and the type the handler takes are tied only at run time, through
// std::any. The compiler does not notice when one of them changes alone.
constexpr Param kAddFavorite[] = {record("fav", "FavoriteEntry", &decode_favorite_entry)};
// The backup is one text argument, not a record, so the database call gets the document as it was
// sent.
constexpr Param kImportData[] = {text("jsonData")};

// Listing records
constexpr Param kGetListing[] = {id("projectId"), text("store"), {"language", OptText, {}}};
constexpr Param kSaveListing[] = {record("listing", "StoreListing", &decode_store_listing)};
// A group's id and a listing's id are both of kind Id, so only the key tells them apart.
constexpr Param kListingGroupId[] = {id("listingGroupId")};
constexpr Param kUpdateGroupAppUrl[] = {id("listingGroupId"), text("appUrl")};

// AI listings and market expansion
constexpr Param kCreateListingWithAi[] = {
    record("request", "CreateListingRequest", &decode_create_listing_request), text("appInfo"),
    ai_config()};
// Uses the key "request" like kCreateListingWithAi, but for another record with its own decoder.
// The two lists can't stand in for each other.
constexpr Param kGenerateListing[] = {record("request", "ListingRequest", &decode_listing_request),
                                      ai_config()};
constexpr Param kExpandToMarket[] = {id("sourceListingId"), text("targetStore"),
                                     text("targetLanguage"), ai_config()};

// Page text and the browser
constexpr Param kFetchUrlText[] = {
    text("url"), {"chromePath", OptText, {}}, {"headless", OptFlag, {}}};

// Screenshot projects and texts
constexpr Param kSaveScreenshotProject[] = {
    record("project", "ScreenshotProject", &decode_screenshot_project)};
constexpr Param kScreenshotTemplate[] = {text("prompt"), ai_config()};
// The slides come as JSON text and not as a record, so no decoder is named for them.
constexpr Param kRegenerateScreenshotTexts[] = {text("slidesJson"), text("appName"),
                                                text("subtitle"),   {"keywords", TextList, {}},
                                                text("language"),   ai_config()};
constexpr Param kTranslateScreenshotTexts[] = {
    {"texts", TextPairList, {}}, text("language"), ai_config()};

// Competitors and suggestions
constexpr Param kFetchCompetitorDetail[] = {id("scanId"), text("appId"), text("name"),
                                            text("store"), text("language")};
constexpr Param kSuggestions[] = {text("term"), text("store"), text("language")};
constexpr Param kExtractCompetitorKeywords[] = {text("text"), ai_config()};

// Keyword gaps, AI connection and usage, feedback, publishing
constexpr Param kKeywordGaps[] = {id("listingId")};
constexpr Param kAiConfigOnly[] = {ai_config()};
constexpr Param kAiUsage[] = {{"days", OptU32, {}}};
constexpr Param kFeedback[] = {text("feedbackType"), text("message")};
// The decoder has to give a std::vector of PublishListingData, which is what cmd_publish_to_store
// takes. An empty list is answered there with "No listings to publish".
constexpr Param kPublish[] = {{"listings", RecordList, "PublishListingData",
                               &decode_record_list<store_publish::PublishListingData>}};

// Keychain, command-line clients and logs
constexpr Param kApiKey[] = {text("apiKey")};
constexpr Param kPlayCredential[] = {text("jsonKey")};
constexpr Param kAppleCredential[] = {text("issuerId"), text("keyId"), text("p8Key")};
constexpr Param kName[] = {text("name")};

// Every command over the stored records is S. The scan start, AI generation, page text,
// suggestions, feedback and publishing rows are among those with T.
constexpr Runs S = Runs::Sync;
constexpr Runs T = Runs::Task;

// A row gives the command's name, how it runs, the state it uses, its argument list and its
// handler. Flags combine with |, as in kScan | kApp, and {} stands for no arguments. A handler
// that calls c.db() needs kDb in its row, and one that calls c.app() needs kApp. The keys and
// kinds of the list must agree with what the handler takes. Names must be unique, since find_route
// stops at the first match and a second row of the same name would never be reached.
const Route kRoutes[] = {
    // Scan commands and progress events
    {"cmd_start_poc_scan", T, kScan | kApp, kStartPocScan, &cmd_start_poc_scan},
    {"cmd_stop_scan", S, kScan, {}, &cmd_stop_scan},

    // Scan history and analytics
    {"cmd_get_scan_history", S, kDb, kProjectIdOpt, &cmd_get_scan_history},
    {"cmd_get_detailed_scan", S, kDb, kScanId, &cmd_get_detailed_scan},
    {"cmd_get_scan_meta", S, kDb, kScanId, &cmd_get_scan_meta},
    {"cmd_delete_scan", S, kDb, kScanId, &cmd_delete_scan},
    {"cmd_get_all_scans_brief", S, kDb, {}, &cmd_get_all_scans_brief},
    {"cmd_get_rank_history", S, kDb, kRankHistory, &cmd_get_rank_history},
    {"cmd_get_rank_changes_for_scan", S, kDb, kScanId, &cmd_get_rank_changes_for_scan},
    {"cmd_get_keyword_trend", S, kDb, kKeywordTrend, &cmd_get_keyword_trend},
    {"cmd_get_top_movers", S, kDb, kTopMovers, &cmd_get_top_movers},
    {"cmd_get_analytics", S, kDb, kAnalytics, &cmd_get_analytics},
    {"cmd_get_review_insights", S, kDb, kScanId, &cmd_get_review_insights},
    {"cmd_get_competitor_apps", S, kDb, kScanId, &cmd_get_competitor_apps},
    {"cmd_get_project_competitors", S, kDb, kProjectId, &cmd_get_project_competitors},
    {"cmd_get_competitors_without_description", S, kDb, kProjectId,
     &cmd_get_competitors_without_description},

    // Projects, favourites and data
    {"cmd_create_project", S, kDb, kCreateProject, &cmd_create_project},
    {"cmd_update_project", S, kDb, kUpdateProject, &cmd_update_project},
    {"cmd_delete_project", S, kDb, kId, &cmd_delete_project},
    {"cmd_get_projects", S, kDb, {}, &cmd_get_projects},
    {"cmd_get_project_keywords", S, kDb, kProjectKeywords, &cmd_get_project_keywords},
    {"cmd_get_project_keywords_with_scores", S, kDb, kProjectKeywordsWithScores,
     &cmd_get_project_keywords_with_scores},
    {"cmd_add_favorite", S, kDb, kAddFavorite, &cmd_add_favorite},
    {"cmd_get_favorites", S, kDb, {}, &cmd_get_favorites},
    {"cmd_delete_favorite", S, kDb, kId, &cmd_delete_favorite},
    {"cmd_cache_size", S, kDb, {}, &cmd_cache_size},
    {"cmd_clear_cache", S, kDb, {}, &cmd_clear_cache},
    {"cmd_export_all_data", S, kDb, {}, &cmd_export_all_data},
    {"cmd_import_data", S, kDb, kImportData, &cmd_import_data},

    // Listing records
    {"cmd_get_listing", S, kDb, kGetListing, &cmd_get_listing},
    {"cmd_get_listing_by_id", S, kDb, kId, &cmd_get_listing_by_id},
    {"cmd_get_project_listings", S, kDb, kProjectId, &cmd_get_project_listings},
    {"cmd_get_all_listings", S, kDb, {}, &cmd_get_all_listings},
    {"cmd_save_listing", S, kDb, kSaveListing, &cmd_save_listing},
    {"cmd_delete_listing", S, kDb, kId, &cmd_delete_listing},
    {"cmd_get_listing_siblings", S, kDb, kListingGroupId, &cmd_get_listing_siblings},
    {"cmd_update_group_app_url", S, kDb, kUpdateGroupAppUrl, &cmd_update_group_app_url},

    // AI listings
    {"cmd_create_listing_with_ai", T, kDb, kCreateListingWithAi, &cmd_create_listing_with_ai},
    {"cmd_generate_listing", T, kDb, kGenerateListing, &cmd_generate_listing},

    // Market expansion
    {"cmd_expand_to_market_quick", T, kDb, kExpandToMarket, &cmd_expand_to_market_quick},

    // Page text and the browser
    {"cmd_fetch_url_text", T, kNoState, kFetchUrlText, &cmd_fetch_url_text},
    {"cmd_detect_chrome", S, kNoState, {}, &cmd_detect_chrome},

    // Screenshot projects
    {"cmd_save_screenshot_project", S, kDb, kSaveScreenshotProject, &cmd_save_screenshot_project},
    {"cmd_get_screenshot_projects", S, kDb, {}, &cmd_get_screenshot_projects},
    {"cmd_get_screenshot_project", S, kDb, kId, &cmd_get_screenshot_project},
    {"cmd_delete_screenshot_project", S, kDb, kId, &cmd_delete_screenshot_project},
    {"cmd_list_system_fonts", S, kNoState, {}, &cmd_list_system_fonts},
    {"cmd_generate_screenshot_template", T, kDb, kScreenshotTemplate,
     &cmd_generate_screenshot_template},

    // Screenshot texts
    {"cmd_regenerate_screenshot_texts", T, kDb, kRegenerateScreenshotTexts,
     &cmd_regenerate_screenshot_texts},
    {"cmd_translate_screenshot_texts", T, kDb, kTranslateScreenshotTexts,
     &cmd_translate_screenshot_texts},

    // Competitor detail and suggestions
    {"cmd_fetch_competitor_detail", T, kDb, kFetchCompetitorDetail, &cmd_fetch_competitor_detail},
    {"cmd_get_suggestions", T, kNoState, kSuggestions, &cmd_get_suggestions},
    {"cmd_extract_competitor_keywords", T, kDb, kExtractCompetitorKeywords,
     &cmd_extract_competitor_keywords},

    // Keyword gaps
    {"cmd_get_keyword_gaps", T, kDb, kKeywordGaps, &cmd_get_keyword_gaps},

    // AI connection and usage
    {"cmd_test_ai_connection", T, kNoState, kAiConfigOnly, &cmd_test_ai_connection},
    {"cmd_get_ai_usage", S, kDb, kAiUsage, &cmd_get_ai_usage},

    // Feedback
    {"cmd_submit_feedback", T, kNoState, kFeedback, &submit_feedback},

    // Publishing
    {"cmd_publish_to_store", T, kNoState, kPublish, &cmd_publish_to_store},

    // Keychain, command-line clients and logs
    {"cmd_save_api_key", S, kNoState, kApiKey, &save_api_key},
    {"cmd_get_api_key", S, kNoState, {}, &get_api_key},
    {"cmd_save_play_store_credential", S, kNoState, kPlayCredential, &save_play_store_credential},
    {"cmd_delete_play_store_credential", S, kNoState, {}, &delete_play_store_credential},
    {"cmd_save_apple_store_credential", S, kNoState, kAppleCredential,
     &save_apple_store_credential},
    {"cmd_delete_apple_store_credential", S, kNoState, {}, &delete_apple_store_credential},
    {"cmd_get_store_credential_status", S, kNoState, {}, &get_store_credential_status},
    {"cmd_create_cli_client", S, kDb, kName, &create_cli_client},
    {"cmd_list_cli_clients", S, kDb, {}, &list_cli_clients},
    {"cmd_revoke_cli_client", S, kDb, kId, &revoke_cli_client},
    {"cmd_get_logs", S, kApp, {}, &get_logs},
    {"cmd_export_logs", S, kApp, {}, &export_logs},
    {"cmd_clear_logs", S, kApp, {}, &clear_logs},
    {"cmd_get_logs_size", S, kApp, {}, &get_logs_size},

    // Installing the command-line tool
    {"cmd_install_cli", S, kNoState, {}, &install_cli},
    {"cmd_get_cli_install_status", S, kNoState, {}, &get_cli_install_status},
};

}  // namespace

// A view of the static table in the order written above, not a copy. It stays valid for as long as
// the program runs.
std::span<const Route> routes() { return kRoutes; }

// Answers nullptr for a name that has no row, so the caller must test the result before using it.
// A pointer it does return leads into the static table and is not to be freed.
const Route* find_route(std::string_view name) {
  // The names are compared whole and with case, prefix included: "cmd_get_logs" finds its row,
  // while "get_logs" and "cmd_Get_Logs" find none.
  const auto it = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                               [&](const Route& r) { return r.name == name; });
  return it == std::end(kRoutes) ? nullptr : &*it;
}

// ---- CommandContext ----

std::any& CommandContext::slot(std::string_view key) {
  // The binding must be a reference: the function returns value itself, and with a copy it would
  // return a reference to a local. The caller can change or move out the stored argument through
  // it, and must not keep it beyond the life of args_.
  for (auto& [name, value] : args_) {
    if (name == key) return value;
  }
  // A key that isn't there is an error in the program, such as a spelling that differs between a
  // handler and its argument list. That is why it throws, where the handlers above return their
  // errors as text. For command_ "cmd_get_logs" and key "days" the message is "command
  // cmd_get_logs has no argument days".
  throw std::logic_error("command " + std::string(command_) + " has no argument " +
                         std::string(key));
}

// Runs the stored work in the order it was added and at most once, so a second call with nothing
// new added does nothing.
void CommandContext::run_after_reply() {
  // The loop goes over a local list because a piece of work may add more work to after_reply_.
  // Looping over the member itself could then invalidate the iteration. Work added that way waits
  // for the next call.
  auto work = std::move(after_reply_);
  // A moved-from container is valid but its content is unspecified, so clearing it makes sure that
  // nothing runs twice.
  after_reply_.clear();
  // If one piece throws, the ones after it are lost, because the member no longer holds them.
  for (auto& w : work) w();
}

}  // namespace kavrel::commands
