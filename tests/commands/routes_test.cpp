// The routing table against the front end's command index, and how the dispatcher runs what
// it routes: byte-for-byte names, commands not built yet, the thread each kind runs on, one
// reply per call.
#include "commands/routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command_env.h"
#include "support/scoped_env.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CommandEnv;
using testing::FakeBrowser;

std::string kind_text(const Param& p) {
  switch (p.kind) {
    case ArgKind::Text:
      return "text";
    case ArgKind::Id:
      return "id";
    case ArgKind::OptU32:
      return "opt-u32";
    case ArgKind::OptU64:
      return "opt-u64";
    case ArgKind::OptText:
      return "opt-text";
    case ArgKind::OptFlag:
      return "opt-flag";
    case ArgKind::TextList:
      return "list";
    case ArgKind::OptTextList:
      return "opt-list";
    case ArgKind::Record:
      return "rec:" + std::string(p.record);
    case ArgKind::RecordList:
      return "recs:" + std::string(p.record);
    case ArgKind::TextPairList:
      return "pairs";
  }
  return "?";
}

// "name sync|task state... key:kind..." for one route.
std::string describe(const Route& r) {
  std::string out(r.name);
  out += r.runs == Runs::Sync ? " sync" : " task";
  if (r.state & kDb) out += " db";
  if (r.state & kScan) out += " scan";
  if (r.state & kApp) out += " app";
  for (const Param& p : r.params) out += " " + std::string(p.key) + ":" + kind_text(p);
  return out;
}

// The command index of the front end, as its groups list it.
const std::vector<std::string> kIndex = {
    // Scan commands and progress events
    "cmd_start_poc_scan task scan app idea:text languages:list aiConfig:rec:AIConfig "
    "maxKeywords:opt-u64 customKeywords:opt-list chromePath:opt-text headless:opt-flag "
    "projectId:opt-u64 store:opt-text",
    "cmd_stop_scan sync scan",
    // Scan history and analytics
    "cmd_get_scan_history sync db projectId:opt-u64",
    "cmd_get_detailed_scan sync db scanId:id",
    "cmd_get_scan_meta sync db scanId:id",
    "cmd_delete_scan sync db scanId:id",
    "cmd_get_all_scans_brief sync db",
    "cmd_get_rank_history sync db keyword:text language:text store:text",
    "cmd_get_rank_changes_for_scan sync db scanId:id",
    "cmd_get_keyword_trend sync db keyword:text language:text",
    "cmd_get_top_movers sync db limit:opt-u32 projectId:opt-u64",
    "cmd_get_analytics sync db projectId:opt-u64 language:opt-text",
    "cmd_get_review_insights sync db scanId:id",
    "cmd_get_competitor_apps sync db scanId:id",
    "cmd_get_project_competitors sync db projectId:id",
    "cmd_get_competitors_without_description sync db projectId:id",
    // Projects, favourites and data
    "cmd_create_project sync db name:text description:text",
    "cmd_update_project sync db id:id name:text description:text",
    "cmd_delete_project sync db id:id",
    "cmd_get_projects sync db",
    "cmd_get_project_keywords sync db projectId:id store:text language:opt-text limit:opt-u32",
    "cmd_get_project_keywords_with_scores sync db projectId:id store:text language:text "
    "limit:opt-u32",
    "cmd_add_favorite sync db fav:rec:FavoriteEntry",
    "cmd_get_favorites sync db",
    "cmd_delete_favorite sync db id:id",
    "cmd_cache_size sync db",
    "cmd_clear_cache sync db",
    "cmd_export_all_data sync db",
    "cmd_import_data sync db jsonData:text",
    // Listing records
    "cmd_get_listing sync db projectId:id store:text language:opt-text",
    "cmd_get_listing_by_id sync db id:id",
    "cmd_get_project_listings sync db projectId:id",
    "cmd_get_all_listings sync db",
    "cmd_save_listing sync db listing:rec:StoreListing",
    "cmd_delete_listing sync db id:id",
    "cmd_get_listing_siblings sync db listingGroupId:id",
    "cmd_update_group_app_url sync db listingGroupId:id appUrl:text",
    // AI listings, market expansion
    "cmd_create_listing_with_ai task db request:rec:CreateListingRequest appInfo:text "
    "aiConfig:rec:AIConfig",
    "cmd_generate_listing task db request:rec:ListingRequest aiConfig:rec:AIConfig",
    "cmd_expand_to_market_quick task db sourceListingId:id targetStore:text "
    "targetLanguage:text aiConfig:rec:AIConfig",
    // Page text and the browser
    "cmd_fetch_url_text task url:text chromePath:opt-text headless:opt-flag",
    "cmd_detect_chrome sync",
    // Screenshot projects and texts
    "cmd_save_screenshot_project sync db project:rec:ScreenshotProject",
    "cmd_get_screenshot_projects sync db",
    "cmd_get_screenshot_project sync db id:id",
    "cmd_delete_screenshot_project sync db id:id",
    "cmd_list_system_fonts sync",
    "cmd_generate_screenshot_template task db prompt:text aiConfig:rec:AIConfig",
    "cmd_regenerate_screenshot_texts task db slidesJson:text appName:text subtitle:text "
    "keywords:list language:text aiConfig:rec:AIConfig",
    "cmd_translate_screenshot_texts task db texts:pairs language:text aiConfig:rec:AIConfig",
    // Competitors, suggestions, keyword gaps
    "cmd_fetch_competitor_detail task db scanId:id appId:text name:text store:text "
    "language:text",
    "cmd_get_suggestions task term:text store:text language:text",
    "cmd_extract_competitor_keywords task db text:text aiConfig:rec:AIConfig",
    "cmd_get_keyword_gaps task db listingId:id",
    // AI connection and usage, feedback, publishing
    "cmd_test_ai_connection task aiConfig:rec:AIConfig",
    "cmd_get_ai_usage sync db days:opt-u32",
    "cmd_submit_feedback task feedbackType:text message:text",
    "cmd_publish_to_store task listings:recs:PublishListingData",
    // Keychain, command-line clients, logs
    "cmd_save_api_key sync apiKey:text",
    "cmd_get_api_key sync",
    "cmd_save_play_store_credential sync jsonKey:text",
    "cmd_delete_play_store_credential sync",
    "cmd_save_apple_store_credential sync issuerId:text keyId:text p8Key:text",
    "cmd_delete_apple_store_credential sync",
    "cmd_get_store_credential_status sync",
    "cmd_create_cli_client sync db name:text",
    "cmd_list_cli_clients sync db",
    "cmd_revoke_cli_client sync db id:id",
    "cmd_get_logs sync app",
    "cmd_export_logs sync app",
    "cmd_clear_logs sync app",
    "cmd_get_logs_size sync app",
    // Installing the command-line tool
    "cmd_install_cli sync",
    "cmd_get_cli_install_status sync",
};

// The commands this build answers; every other name of the index answers "not found".
const std::set<std::string> kBuilt = {
    "cmd_start_poc_scan", "cmd_stop_scan", "cmd_fetch_url_text", "cmd_detect_chrome",
    // Competitor detail, suggestions and keyword gaps.
    "cmd_fetch_competitor_detail", "cmd_get_suggestions", "cmd_extract_competitor_keywords",
    "cmd_get_keyword_gaps",
    // The settings page (keychain, command-line clients, logs, feedback, installer).
    "cmd_save_api_key", "cmd_get_api_key", "cmd_save_play_store_credential",
    "cmd_delete_play_store_credential", "cmd_save_apple_store_credential",
    "cmd_delete_apple_store_credential", "cmd_get_store_credential_status", "cmd_create_cli_client",
    "cmd_list_cli_clients", "cmd_revoke_cli_client", "cmd_get_logs", "cmd_export_logs",
    "cmd_clear_logs", "cmd_get_logs_size", "cmd_submit_feedback", "cmd_install_cli",
    "cmd_get_cli_install_status",
    // Publishing.
    "cmd_publish_to_store",
    // Screenshot projects, texts and templates, the font list, AI connection and usage.
    "cmd_save_screenshot_project", "cmd_get_screenshot_projects", "cmd_get_screenshot_project",
    "cmd_delete_screenshot_project", "cmd_list_system_fonts", "cmd_generate_screenshot_template",
    "cmd_regenerate_screenshot_texts", "cmd_translate_screenshot_texts", "cmd_test_ai_connection",
    "cmd_get_ai_usage",
    // Scan history and analytics, projects, favourites and data, listing records.
    "cmd_get_scan_history", "cmd_get_detailed_scan", "cmd_get_scan_meta", "cmd_delete_scan",
    "cmd_get_all_scans_brief", "cmd_get_rank_history", "cmd_get_rank_changes_for_scan",
    "cmd_get_keyword_trend", "cmd_get_top_movers", "cmd_get_analytics", "cmd_get_review_insights",
    "cmd_get_competitor_apps", "cmd_get_project_competitors",
    "cmd_get_competitors_without_description", "cmd_create_project", "cmd_update_project",
    "cmd_delete_project", "cmd_get_projects", "cmd_get_project_keywords",
    "cmd_get_project_keywords_with_scores", "cmd_add_favorite", "cmd_get_favorites",
    "cmd_delete_favorite", "cmd_cache_size", "cmd_clear_cache", "cmd_export_all_data",
    "cmd_import_data", "cmd_get_listing", "cmd_get_listing_by_id", "cmd_get_project_listings",
    "cmd_get_all_listings", "cmd_save_listing", "cmd_delete_listing", "cmd_get_listing_siblings",
    "cmd_update_group_app_url",
    // AI listings and market expansion.
    "cmd_create_listing_with_ai", "cmd_generate_listing", "cmd_expand_to_market_quick"};

TEST(Routes, TheTableIsTheCommandIndex) {
  std::vector<std::string> table;
  for (const Route& r : routes()) table.push_back(describe(r));
  EXPECT_EQ(table, kIndex);
  EXPECT_EQ(routes().size(), 74u);

  std::size_t tasks = 0;
  std::set<std::string_view> names;
  for (const Route& r : routes()) {
    SCOPED_TRACE(r.name);
    tasks += r.runs == Runs::Task;
    EXPECT_TRUE(names.insert(r.name).second) << "twice";
    EXPECT_TRUE(r.name.starts_with("cmd_"));
    EXPECT_EQ(r.handler != nullptr, kBuilt.contains(std::string(r.name)));
    EXPECT_EQ(find_route(r.name), &r);
    // A built command can decode each of its record arguments.
    for (const Param& p : r.params) {
      if (r.handler != nullptr && (p.kind == ArgKind::Record || p.kind == ArgKind::RecordList))
        EXPECT_NE(p.decode, nullptr) << p.key;
    }
  }
  EXPECT_EQ(tasks, 15u);
}

TEST(Routes, NamesMatchByteForByte) {
  for (const char* name : {"CMD_GET_LOGS", "cmd_get_logs ", " cmd_get_logs", "cmd_stop_scan\n",
                           "cmd_Stop_scan", "cmd_", ""}) {
    EXPECT_EQ(find_route(name), nullptr) << name;
  }
  CommandEnv env;
  // Calls as the page makes them: the name comes back as it was sent.
  for (std::string name : {"CMD_STOP_SCAN", "cmd_stop_scan ", "cmd_nothing", "plugin:x|y"}) {
    EXPECT_EQ(env.call(name, "{}"), (Answer{false, "Command " + name + " not found"}));
  }
  EXPECT_FALSE(env.scan().running.load());
}

TEST(Routes, CommandsNotBuiltYetAnswerNotFoundWhateverTheirArguments) {
  CommandEnv env;
  for (const Route& r : routes()) {
    if (r.handler != nullptr) continue;
    const std::string name(r.name);
    EXPECT_EQ(env.call(name, "{}"), (Answer{false, "Command " + name + " not found"}));
    EXPECT_EQ(env.call(name, R"({"id":-1,"scanId":"7"})"),
              (Answer{false, "Command " + name + " not found"}));
  }
}

TEST(Routes, ExtraKeysAndAnEmptyObjectAreFine) {
  CommandEnv env;
  EXPECT_EQ(env.call("cmd_detect_chrome", "{}"), (Answer{true, R"("/opt/test/chrome")"}));
  EXPECT_EQ(env.call("cmd_detect_chrome", R"({"x":1,"y":[null],"chromePath":5})"),
            (Answer{true, R"("/opt/test/chrome")"}));
  EXPECT_EQ(env.call("cmd_stop_scan", R"({"state":true,"running":1})"), (Answer{true, "null"}));
  // Not an object at all: no keys, so only required ones are missed.
  EXPECT_EQ(env.call("cmd_detect_chrome", "[1,2]"), (Answer{true, R"("/opt/test/chrome")"}));
  EXPECT_EQ(env.call("cmd_fetch_url_text", R"("https://example.test/")"),
            (Answer{false,
                    "invalid args `url` for command `cmd_fetch_url_text`: command "
                    "cmd_fetch_url_text missing required key url"}));
}

// The settings page's commands are reached with their arguments and state (what they do is
// tested with them); only commands that touch no keychain and no network here.
TEST(Routes, SettingsPageCommandsAreWiredIn) {
  CommandEnv env;
  test::ScopedEnv no_feedback_host("KAVREL_HOST_FEEDBACK");
  test::ScopedEnv no_feedback_key("KAVREL_FEEDBACK_KEY");
  EXPECT_EQ(env.call("cmd_get_logs_size", "{}"), (Answer{true, "0"}));
  EXPECT_EQ(env.call("cmd_get_logs", "{}"), (Answer{true, R"("")"}));
  EXPECT_EQ(env.call("cmd_list_cli_clients", "{}"), (Answer{true, "[]"}));
  EXPECT_EQ(env.call("cmd_revoke_cli_client", R"({"id":-1})"),
            (Answer{false,
                    "invalid args `id` for command `cmd_revoke_cli_client`: invalid value: "
                    "integer `-1`, expected u64"}));
  EXPECT_EQ(env.call("cmd_save_apple_store_credential", R"({"issuerId":"i","p8Key":"k"})"),
            (Answer{false,
                    "invalid args `keyId` for command `cmd_save_apple_store_credential`: "
                    "command cmd_save_apple_store_credential missing required key keyId"}));
  EXPECT_EQ(env.call("cmd_save_api_key", R"({"apiKey":null})"),
            (Answer{false,
                    "invalid args `apiKey` for command `cmd_save_api_key`: invalid type: "
                    "null, expected a string"}));
  EXPECT_EQ(env.call("cmd_submit_feedback", R"({"feedbackType":"bug","message":"m"})"),
            (Answer{false, "Feedback service is not configured."}));
  const Answer status = env.call("cmd_get_cli_install_status", "{}");
  ASSERT_TRUE(status.ok) << status.text;
  EXPECT_NE(status.text.find(R"("platform":"linux")"), std::string::npos) << status.text;
}

// A synchronous command runs on the thread that delivers the call, before dispatch returns;
// a task command on a pool thread, and the delivering thread decodes nothing (its refusal
// comes from the task too).
TEST(Dispatch, SyncOnTheCallingThreadTasksOnThePool) {
  CommandEnv env;
  std::atomic<std::thread::id> detected_on{};
  env.seams().detect_chrome = [&] {
    detected_on = std::this_thread::get_id();
    return std::optional<std::string>();
  };
  std::atomic<std::thread::id> launched_on{};
  auto browser = std::make_shared<FakeBrowser>(std::string("page text"));
  env.seams().launch_browser =
      [&](const std::optional<std::string>&,
          bool) -> std::expected<std::shared_ptr<PageBrowser>, std::string> {
    launched_on = std::this_thread::get_id();
    return browser;
  };

  struct Seen {
    std::mutex mutex;
    std::condition_variable done;
    int answers = 0;
    std::vector<std::pair<bool, std::string>> texts;
    std::thread::id replied_on;
  };
  const auto dispatch = [&](std::string name, std::string args, Seen& seen) {
    platform::CommandCall call;
    call.name = std::move(name);
    call.args = *json::parse(args);
    call.args_text = std::move(args);
    platform::CommandReply reply([&seen](bool ok, std::string text) {
      std::lock_guard lock(seen.mutex);
      ++seen.answers;
      seen.texts.emplace_back(ok, std::move(text));
      seen.replied_on = std::this_thread::get_id();
      seen.done.notify_all();
    });
    dispatch_command(env.shell(), std::move(call), reply);
    // The dispatcher's own copy is gone; ours goes now. A task still holds one.
  };
  const auto wait = [](Seen& seen) {
    std::unique_lock lock(seen.mutex);
    return seen.done.wait_for(lock, std::chrono::seconds(60), [&] { return seen.answers > 0; });
  };

  Seen sync;
  dispatch("cmd_detect_chrome", "{}", sync);
  {
    std::lock_guard lock(sync.mutex);
    EXPECT_EQ(sync.answers, 1);  // answered before dispatch returned
    EXPECT_EQ(sync.replied_on, std::this_thread::get_id());
    EXPECT_EQ(sync.texts, (std::vector<std::pair<bool, std::string>>{{true, "null"}}));
  }
  EXPECT_EQ(detected_on.load(), std::this_thread::get_id());

  Seen task;
  dispatch("cmd_fetch_url_text", R"({"url":"https://example.test/"})", task);
  ASSERT_TRUE(wait(task));
  EXPECT_NE(launched_on.load(), std::this_thread::get_id());
  {
    std::lock_guard lock(task.mutex);
    EXPECT_NE(task.replied_on, std::this_thread::get_id());
    EXPECT_EQ(task.texts, (std::vector<std::pair<bool, std::string>>{{true, R"("page text")"}}));
  }

  Seen refused;
  dispatch("cmd_fetch_url_text", R"({"chromePath":7})", refused);
  ASSERT_TRUE(wait(refused));
  std::lock_guard lock(refused.mutex);
  EXPECT_NE(refused.replied_on, std::this_thread::get_id());
  EXPECT_EQ(refused.texts, (std::vector<std::pair<bool, std::string>>{
                               {false,
                                "invalid args `url` for command `cmd_fetch_url_text`: command "
                                "cmd_fetch_url_text missing required key url"}}));
  // Exactly one answer per call, also after the task's copies of the reply are gone.
  EXPECT_EQ(sync.answers + task.answers + refused.answers, 3);
}

// Shared state the command needs but the shell never got: a refusal, not a crash.
TEST(Dispatch, MissingSharedStateIsRefused) {
  platform::ShellConfig config;
  config.on_command = dispatch_command;
  platform::FakeShell shell(std::move(config));
  EXPECT_EQ(shell.call("cmd_stop_scan", "{}"),
            (Answer{false, "state not managed for field `state` on command `cmd_stop_scan`"}));
}

// A command that throws answers with the exception's text; the task pool goes on.
TEST(Dispatch, AThrowingCommandAnswersItsText) {
  CommandEnv env;
  env.seams().detect_chrome = []() -> std::optional<std::string> {
    throw std::runtime_error("detector broke");
  };
  EXPECT_EQ(env.call("cmd_detect_chrome", "{}"), (Answer{false, "detector broke"}));
  env.seams().launch_browser =
      [](const std::optional<std::string>&,
         bool) -> std::expected<std::shared_ptr<PageBrowser>, std::string> {
    throw std::runtime_error("launcher broke");
  };
  EXPECT_EQ(env.call("cmd_fetch_url_text", R"({"url":"x"})"), (Answer{false, "launcher broke"}));
}

}  // namespace
}  // namespace kavrel::commands
