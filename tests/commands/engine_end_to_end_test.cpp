// One window scan from start to end through the real scan engine, store readers and AI
// client, against the loopback store world and a fake AI endpoint: what the page receives as
// events and as the reply, checked against the database. No browser is started (the engine
// gets a cookie cache that holds cookies already).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "command_env.h"
#include "db/keyword_results.h"
#include "db/scans.h"
#include "logging/capture.h"
#include "scan_engine/scan_engine.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CommandEnv;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Seeds, competitor keywords and one pain point, by prompt.
test::Reply answer(const test::ChatCall& call) {
  const std::string system = call.system();
  if (contains(system, "generate exactly 10 highly relevant keywords"))
    return test::FakeAiServer::completion(R"(["panda game", "task planner", "to do list"])");
  if (contains(system, "keyword researcher"))
    return test::FakeAiServer::completion(R"(["panda puzzle"])");
  if (contains(system, "product analyst"))
    return test::FakeAiServer::completion(
        R"([{"label":"Too many ads","description":"Ads interrupt the app","severity":"high",)"
        R"("keywords":["ad free"],"source_apps":["Google Translate"]}])");
  return test::FakeAiServer::error(400, "unexpected prompt");
}

// The window's scan command runs the real engine, waiting and drawing through the given
// seams, with a cookie cache that holds cookies already (no browser).
void use_real_engine(CommandEnv& env, runtime::Sleeper& sleeper, runtime::Rng& rng,
                     gp_http::CookieCache& cookies) {
  env.seams().run_scan = [&sleeper, &rng, &cookies](const scan_engine::ScanRequest& request,
                                                    db::Database& database,
                                                    scan_engine::ScanListener& listener) {
    scan_engine::ScanSeams seams;
    seams.sleeper = &sleeper;
    seams.rng = &rng;
    seams.cookies = &cookies;
    return scan_engine::run_full_scan(request, database, listener, seams);
  };
}

TEST(WindowScan, EndToEndThroughTheRealEngine) {
  test::FakeStoreWorld stores;
  auto hosts = stores.redirect();
  test::FakeAiServer ai;
  ai.on_chat(answer);

  CommandEnv env;
  runtime::RecordingSleeper engine_sleeper;
  runtime::FixedRng rng(0.5);
  gp_http::CookieCache cookies("NID=e2e");
  use_real_engine(env, engine_sleeper, rng, cookies);

  const std::string args = R"({"idea":"A to-do list with a panda","languages":["en"],)"
                           R"("maxKeywords":2,"aiConfig":{"api_base_url":)" +
                           json::quote(ai.base_url()) + R"(,"api_key":"sk-e2e","model_name":"t"}})";
  const Answer reply = env.call("cmd_start_poc_scan", args);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_FALSE(env.scan().running.load());

  // The reply: the scan's id and its results, as stored.
  auto outcome = json::parse(reply.text);
  ASSERT_TRUE(outcome);
  const std::uint64_t scan_id = (*outcome)["scan_id"].get<std::uint64_t>();
  ASSERT_NE(scan_id, 0u);
  auto stored = env.database().get_scan_results(scan_id);
  ASSERT_TRUE(stored.has_value());
  ASSERT_FALSE(stored->empty());
  EXPECT_EQ((*outcome)["results"].size(), stored->size());
  EXPECT_EQ(reply.text.substr(0, reply.text.find(",\"results\":")),
            R"({"scan_id":)" + std::to_string(scan_id));

  // The events the page saw.
  EXPECT_EQ(env.events("scan-id"), std::vector<std::string>{std::to_string(scan_id)});
  EXPECT_EQ(env.events("scan-seed-keywords"),
            std::vector<std::string>{R"(["panda game","task planner"])"});
  const auto insights = env.events("scan-review-insights");
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_TRUE(contains(insights[0], R"("label":"Too many ads")"));
  std::set<std::string> reported;
  for (const auto& r : env.events("scan-result")) {
    auto value = json::parse(r);
    ASSERT_TRUE(value);
    reported.insert((*value)["translated_keyword"].get<std::string>() + "|" +
                    (*value)["store"].get<std::string>());
  }
  std::set<std::string> expected;
  for (const auto& r : *stored) expected.insert(r.translated_keyword + "|" + r.store);
  EXPECT_EQ(reported, expected);
  const auto progress = env.events("scan-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(contains(progress.front(), R"("step":"init")")) << progress.front();
  EXPECT_TRUE(contains(progress.back(), R"("step":"done")")) << progress.back();

  // The stores were searched and the AI key went only to the AI endpoint.
  EXPECT_GT(stores.google_play().request_count(test::FakeStoreWorld::kGpSearchPath), 0u);
  EXPECT_GT(stores.itunes().request_count(test::FakeStoreWorld::kItunesSearchPath), 0u);
  for (const auto& call : ai.chat_calls()) EXPECT_EQ(call.authorization(), "Bearer sk-e2e");
  for (const auto& request : stores.google_play().requests_to(test::FakeStoreWorld::kGpSearchPath))
    EXPECT_EQ(request.header("cookie"), "NID=e2e");
}

// The user's stop while store searches hang: the searches under way are ended (the stores
// never answer, and the client has no limit short enough to end them first), no further
// search is sent, and the scan ends at once with what it had: nothing, so the row stays as
// "error".
TEST(WindowScan, AStopEndsTheSearchesUnderWayAndStartsNoMore) {
  test::FakeStoreWorld stores;
  auto hosts = stores.redirect();
  stores.google_play().on("GET", std::string(test::FakeStoreWorld::kGpSearchPath),
                          test::Reply::hanging());
  stores.itunes().on("GET", std::string(test::FakeStoreWorld::kItunesSearchPath),
                     test::Reply::hanging());

  CommandEnv env;
  logging::CaptureGuard logs;
  runtime::RecordingSleeper engine_sleeper;
  runtime::FixedRng rng(0.5);
  gp_http::CookieCache cookies("NID=stop");
  use_real_engine(env, engine_sleeper, rng, cookies);

  // Eight keywords: eight searches per store, of which 3 (Google Play) and 1 (App Store)
  // are in flight at a time.
  const std::string args =
      R"({"idea":"Custom keywords","languages":["en"],"customKeywords":["a","b","c","d","e",)"
      R"("f","g","h"],"aiConfig":{"api_base_url":"http://127.0.0.1:9","api_key":null,)"
      R"("model_name":"t"}})";
  auto scan = env.call_async("cmd_start_poc_scan", args);
  ASSERT_TRUE(stores.google_play().wait_for_requests(3));
  ASSERT_TRUE(stores.itunes().wait_for_requests(1));
  EXPECT_EQ(env.call("cmd_stop_scan", "{}"), (Answer{true, "null"}));

  const Answer reply = scan.get();
  ASSERT_TRUE(reply.ok) << reply.text;
  auto outcome = json::parse(reply.text);
  ASSERT_TRUE(outcome);
  const std::uint64_t scan_id = (*outcome)["scan_id"].get<std::uint64_t>();
  ASSERT_NE(scan_id, 0u);
  EXPECT_EQ((*outcome)["results"].size(), 0u);
  EXPECT_EQ(stores.google_play().request_count(test::FakeStoreWorld::kGpSearchPath), 3u);
  EXPECT_EQ(stores.itunes().request_count(test::FakeStoreWorld::kItunesSearchPath), 1u);
  // Ended by the stop, not by a time limit.
  std::size_t cancelled = 0;
  for (const auto& line : logs.lines())
    if (contains(line, "request cancelled")) ++cancelled;
  EXPECT_EQ(cancelled, 4u);
  auto history = env.database().get_scan_history(std::nullopt);
  ASSERT_TRUE(history.has_value());
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].status, "error");
  EXPECT_TRUE((*history)[0].stopped);  // what tells it from a failed scan after a restart
  EXPECT_FALSE(env.scan().running.load());
}

}  // namespace
}  // namespace kavrel::commands
