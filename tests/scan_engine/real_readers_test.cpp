// A whole scan through the real store readers and AI client against the loopback store
// world (its iTunes search answering with two panda apps) and an OpenAI-style endpoint,
// looking closely at steps 1 and 2. The cookie cache is filled beforehand, so no browser is
// started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/database.h"
#include "gp_http/gp_http.h"
#include "scan_engine/scan_engine.h"
#include "support/fake_ai_server.h"
#include "support/fake_http_server.h"
#include "support/fake_stores.h"
#include "support/fakes.h"
#include "support/recording_listener.h"
#include "support/temp_dir.h"

namespace kavrel::scan_engine {
namespace {

using test::FakeStoreWorld;
using test::Reply;

constexpr std::string_view kItunesReply = R"({"resultCount":2,"results":[
  {"trackName":"Panda Run","trackId":111,"trackViewUrl":"https://apps.apple.com/us/app/panda-run/id111",
   "averageUserRating":4.5,"userRatingCount":1200,"artistName":"Bamboo Inc","primaryGenreName":"Games"},
  {"trackName":"Red Panda Puzzle","trackId":222,"artistName":"Leaf Co","primaryGenreName":"Puzzle"}]})";

TEST(RealReaders, ScanAgainstLoopbackStoresAndAi) {
  test::TempHome home;
  FakeStoreWorld stores;
  FakeStoreWorld::Redirect hosts = stores.redirect();
  test::FakeHttpServer& google_play = stores.google_play();
  test::FakeHttpServer& itunes = stores.itunes();
  itunes.on("GET", "/search", Reply::json(std::string(kItunesReply)));
  test::FakeAiServer ai;
  ai.push_content(R"(["panda game", "panda puzzle", "bamboo"])");
  // Nothing taken from competitors, no pain points.
  ai.set_fallback(test::FakeAiServer::completion("[]"));
  // The run's cookies, already bootstrapped.
  gp_http::CookieCache cookies("NID=abc; CONSENT=YES");
  runtime::RecordingSleeper sleeper;
  runtime::ScopedDefaultSleeper default_sleeper(sleeper);
  runtime::FixedRng rng(0.5);
  runtime::ScopedDefaultRng default_rng(rng);

  test::TempDir dir("kavrel-scan-real-");
  auto opened = db::Database::init(dir.path());
  ASSERT_TRUE(opened.has_value());
  db::Database& database = *opened;
  auto project = database.create_project("Pandas", "");
  ASSERT_TRUE(project.has_value());

  ScanRequest request;
  request.idea = "A cute panda game";
  request.languages = {"en"};
  request.ai_config = ai::AIConfig{ai.base_url(), std::string("sk-test"), "test-model"};
  request.max_keywords = 2;
  request.project_id = static_cast<std::uint64_t>(*project);
  test::RecordingScanListener listener;
  ScanSeams seams;
  seams.cookies = &cookies;
  auto outcome = run_full_scan(request, database, listener, seams);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_NE(outcome->scan_id, 0);
  const auto scan_id = static_cast<std::uint64_t>(outcome->scan_id);

  // Two seeds x two stores, all fetched; the stores saw the keywords with the cookies.
  ASSERT_EQ(outcome->results.size(), 4u);
  auto gp_requests = google_play.requests_to("/store/search");
  ASSERT_EQ(gp_requests.size(), 2u);
  for (const auto& r : gp_requests) {
    EXPECT_EQ(r.header("Cookie"), "NID=abc; CONSENT=YES");
    EXPECT_EQ(r.query_param("hl"), "en");
  }
  // The store searches (50 apps); the volume probes ask for 25.
  std::vector<test::RecordedRequest> as_requests;
  for (const auto& r : itunes.requests_to("/search"))
    if (r.query_param("limit") == "50") as_requests.push_back(r);
  ASSERT_EQ(as_requests.size(), 2u);
  std::vector<std::string> terms;
  for (const auto& r : as_requests) terms.push_back(r.query_param("term").value_or(""));
  EXPECT_THAT(terms, ::testing::UnorderedElementsAre("panda game", "panda puzzle"));
  EXPECT_EQ(as_requests[0].query_param("country"), "us");

  // No cookie stage; the AI endpoint was checked once and asked for the seeds first.
  for (const auto& e : listener.emits()) EXPECT_NE(e.step, "cookies");
  EXPECT_EQ(ai.model_requests().size(), 1u);
  ASSERT_GE(ai.chat_count(), 1u);
  EXPECT_THAT(ai.chat_calls()[0].system(), ::testing::HasSubstr("keywords in English (en)"));

  // Stored: results, competitors of both stores with the project, cache entries, rank
  // entries, status done; the AI usage of the brainstorm.
  auto stored = database.get_scan_results(scan_id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 4u);
  for (const auto& r : *stored) {
    if (r.store == "Google Play") {
      EXPECT_EQ(r.top_app_titles.size(), 19u);
      EXPECT_EQ(r.top_app_titles[0], "Little Panda's Restaurant");
    } else {
      EXPECT_EQ(r.store, "App Store");
      EXPECT_EQ(r.top_app_titles, (std::vector<std::string>{"Panda Run", "Red Panda Puzzle"}));
      EXPECT_EQ(r.developer, "Bamboo Inc");
      EXPECT_EQ(r.rating_count, 1200u);
      EXPECT_EQ(r.top_app_urls,
                (std::vector<std::optional<std::string>>{
                    "https://apps.apple.com/us/app/panda-run/id111", std::nullopt}));
    }
  }
  auto competitors = database.get_competitor_apps(scan_id);
  ASSERT_TRUE(competitors.has_value());
  std::size_t gp = 0, as = 0;
  for (const auto& c : *competitors) (c.store == "Google Play" ? gp : as) += 1;
  EXPECT_EQ(gp, 19u);
  EXPECT_EQ(as, 2u);
  auto project_competitors = database.get_project_competitors(static_cast<std::uint64_t>(*project));
  ASSERT_TRUE(project_competitors.has_value());
  EXPECT_EQ(project_competitors->size(), 21u);
  auto cached = database.get_cached_scrape("panda puzzle", "en", "App Store", 24);
  ASSERT_TRUE(cached.has_value() && cached->has_value());
  EXPECT_EQ(
      **cached,
      R"({"metadata":[{"app_id":"111","avg_rating":4.5,"category":"Games","developer":"Bamboo Inc",)"
      R"("download_count":null,"rating_count":1200,"store_url":"https://apps.apple.com/us/app/panda-run/id111"},)"
      R"({"app_id":"222","avg_rating":null,"category":"Puzzle","developer":"Leaf Co","download_count":null,)"
      R"("rating_count":null,"store_url":null}],"titles":["Panda Run","Red Panda Puzzle"]})");
  auto ranks = database.get_rank_history("panda game", "en", "Google Play");
  ASSERT_TRUE(ranks.has_value());
  EXPECT_EQ(ranks->size(), 1u);
  auto history = database.get_scan_history(std::nullopt);
  ASSERT_TRUE(history.has_value());
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().status, "done");
  auto usage = database.get_ai_usage_summary(std::nullopt);
  ASSERT_TRUE(usage.has_value());
  ASSERT_FALSE(usage->empty());

  // The waits went through the seams: before each App Store search and App Store volume
  // probe 4 s, before each Google Play volume probe 125 ms (the middle of their ranges).
  std::size_t gp_probe_waits = 0, as_waits = 0;
  for (auto d : sleeper.sleeps()) {
    if (d == std::chrono::milliseconds(125)) ++gp_probe_waits;
    if (d == std::chrono::milliseconds(4000)) ++as_waits;
  }
  EXPECT_EQ(gp_probe_waits, 2u);
  EXPECT_EQ(as_waits, 4u);
  EXPECT_EQ(
      listener.messages().back(),
      "Scan complete! 4 results from 2 keywords (2 seed + 0 from competitors) x 1 languages.");
}

// The scans of one run share its cookie cache: the first one bootstraps, the later ones find
// the cookies and send them. A scan given no cache has one of its own, empty at the start.
TEST(RealReaders, ScansOfOneRunShareItsCookies) {
  test::TempHome home;
  FakeStoreWorld stores;
  FakeStoreWorld::Redirect hosts = stores.redirect();
  test::FakeAiServer ai;
  ai.set_fallback(test::FakeAiServer::completion("[]"));
  runtime::RecordingSleeper sleeper;
  runtime::ScopedDefaultSleeper default_sleeper(sleeper);
  runtime::FixedRng rng(0.5);
  runtime::ScopedDefaultRng default_rng(rng);
  test::TempDir dir("kavrel-scan-cookies-");
  auto opened = db::Database::init(dir.path());
  ASSERT_TRUE(opened.has_value());

  gp_http::CookieCache run_cookies;
  std::size_t bootstraps = 0;
  // Stands in for the browser: fills the cache it is given, as the real bootstrap does.
  auto seams_for = [&](gp_http::CookieCache* cookies) {
    ScanSeams seams;
    seams.cookies = cookies;
    seams.readers.bootstrap_gp_cookies = [&bootstraps, cookies](const std::optional<std::string>&,
                                                                bool) {
      ++bootstraps;
      if (cookies != nullptr) cookies->set("NID=run");
      return std::expected<std::string, std::string>("NID=run");
    };
    return seams;
  };
  auto scan = [&](const std::string& keyword, gp_http::CookieCache* cookies) {
    ScanRequest request;
    request.idea = "pandas";
    request.languages = {"en"};
    request.ai_config = ai::AIConfig{ai.base_url(), std::string("sk-test"), "test-model"};
    request.custom_keywords = std::vector<std::string>{keyword};
    request.store = "Google Play";
    test::RecordingScanListener listener;
    auto outcome = run_full_scan(request, *opened, listener, seams_for(cookies));
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
    std::size_t searches = 0;
    std::optional<std::string> sent;
    for (const auto& r : stores.google_play().requests_to("/store/search")) {
      if (r.query_param("q") != keyword) continue;
      ++searches;
      sent = r.header("Cookie");
    }
    EXPECT_EQ(searches, 1u) << keyword;
    return sent;
  };

  EXPECT_EQ(scan("panda one", &run_cookies), "NID=run");
  EXPECT_EQ(bootstraps, 1u);
  EXPECT_EQ(scan("panda two", &run_cookies), "NID=run");
  EXPECT_EQ(bootstraps, 1u);
  EXPECT_EQ(scan("panda three", nullptr), std::nullopt);
  EXPECT_EQ(scan("panda four", nullptr), std::nullopt);
  EXPECT_EQ(bootstraps, 3u);
}

}  // namespace
}  // namespace kavrel::scan_engine
