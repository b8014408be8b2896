// Whole scans in two languages through the real store readers and AI client, against the
// loopback store world and a fake AI endpoint; checked in the database afterwards. The
// cookie cache is filled beforehand, so no browser is started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "db/database.h"
#include "gp_http/gp_http.h"
#include "logging/capture.h"
#include "scan_engine/scan_engine.h"
#include "scoring/scoring.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"
#include "support/fakes.h"
#include "support/recording_listener.h"
#include "support/temp_dir.h"

namespace kavrel::scan_engine {
namespace {

using test::FakeAiServer;
using test::FakeStoreWorld;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Answers each AI operation of a scan by its prompt: seeds per language, a translation per
// keyword, keywords taken from competitors (one repeats a seed in another case) and one
// pain point.
test::Reply answer(const test::ChatCall& call) {
  const std::string system = call.system();
  if (contains(system, "generate exactly 10 highly relevant keywords")) {
    if (contains(system, "(de)"))
      return FakeAiServer::completion(R"(["panda spiel", "aufgabenplaner"])");
    return FakeAiServer::completion(R"(["panda game", "task planner", "to do list"])");
  }
  if (contains(system, "professional translator")) {
    static const std::map<std::string, std::string> german{{"panda puzzle", "panda rätsel"},
                                                           {"daily planner", "tagesplaner"}};
    const std::string user = call.user();
    nlohmann::json list = nlohmann::json::parse(user.substr(user.find('\n') + 1));
    nlohmann::json out = nlohmann::json::array();
    for (const auto& keyword : list) {
      auto it = german.find(keyword.get<std::string>());
      out.push_back(it == german.end() ? keyword.get<std::string>() + " de" : it->second);
    }
    return FakeAiServer::completion(out.dump());
  }
  if (contains(system, "keyword researcher"))
    return FakeAiServer::completion(R"(["panda puzzle", "Task Planner", "daily planner"])");
  if (contains(system, "product analyst"))
    return FakeAiServer::completion(
        R"([{"label":"Too many ads","description":"Ads interrupt the app","severity":"high",)"
        R"("keywords":["ad free translator"],"source_apps":["Google Translate"]}])");
  return FakeAiServer::error(400, "unexpected prompt");
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ai_.on_chat(answer);
    auto opened = db::Database::init(dir_.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    database_ = std::make_unique<db::Database>(std::move(*opened));
  }

  ScanResult scan(const ScanRequest& request) {
    ScanSeams seams;  // the real readers
    seams.sleeper = &sleeper_;
    seams.rng = &rng_;
    seams.cookies = &cookies_;
    return run_full_scan(request, *database_, listener_, seams);
  }

  ScanRequest request() const {
    ScanRequest r;
    r.idea = "A to-do list with a panda";
    r.languages = {"en", "de"};
    r.ai_config = ai::AIConfig{ai_.base_url(), std::string("sk-test"), "test-model"};
    r.max_keywords = 2;
    return r;
  }

  std::size_t itunes_searches(std::string_view limit) {
    std::size_t n = 0;
    for (const auto& r : stores_.itunes().requests_to(FakeStoreWorld::kItunesSearchPath))
      n += r.query_param("limit") == limit;
    return n;
  }

  // What every finished scan of this fixture leaves behind: eight step-2 searches (two
  // keywords per language, both stores), then the two keywords taken from competitors
  // searched in both languages and stores in step 5; everything scored, stored, ranked.
  void expect_complete_scan(const ScanOutcome& outcome, const std::vector<std::string>& seeds) {
    ASSERT_NE(outcome.scan_id, 0);
    const auto id = static_cast<std::uint64_t>(outcome.scan_id);
    const std::size_t step2 = 8;
    const std::size_t total = step2 + 2 * 2 * 2;

    // The scan row.
    auto history = database_->get_scan_history(std::nullopt);
    ASSERT_TRUE(history.has_value());
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front().status, "done");
    EXPECT_EQ(history->front().error_count, 0u);
    EXPECT_EQ(listener_.messages().back(), "Scan complete! " + std::to_string(total) +
                                               " results from " + std::to_string(seeds.size() + 2) +
                                               " keywords (" + std::to_string(seeds.size()) +
                                               " seed + 2 from competitors) x 2 languages.");

    // Results: every one with opportunity, volume and difficulty. Step-2 difficulties come
    // from their searches (as kept in the search cache); the keywords first searched in
    // step 5 have no such search and get the fixed 30.
    auto results = database_->get_scan_results(id);
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), total);
    ASSERT_EQ(outcome.results.size(), total);
    std::set<std::string> new_keywords{"panda puzzle", "daily planner", "panda rätsel",
                                       "tagesplaner"};
    std::size_t measured = 0;
    for (const auto& r : *results) {
      SCOPED_TRACE(r.translated_keyword + " " + r.language + " " + r.store);
      ASSERT_TRUE(r.volume_score.has_value());
      ASSERT_TRUE(r.difficulty_score.has_value());
      EXPECT_GE(*r.volume_score, 5.0);
      EXPECT_LE(*r.volume_score, 100.0);
      EXPECT_FALSE(r.score_label.empty());
      if (r.store == "Google Play") {
        EXPECT_EQ(r.top_app_titles.size(), FakeStoreWorld::kGpSearchApps);
        EXPECT_EQ(r.top_app_titles.front(), FakeStoreWorld::kGpFirstSearchTitle);
      } else {
        EXPECT_EQ(r.top_app_titles.size(), FakeStoreWorld::kItunesSearchApps);
      }
      if (new_keywords.contains(r.translated_keyword)) {
        EXPECT_EQ(*r.difficulty_score, 30.0);
        EXPECT_EQ(r.english_keyword == "panda puzzle" || r.english_keyword == "daily planner",
                  true);
      } else {
        auto cached = database_->get_cached_scrape(r.translated_keyword, r.language, r.store, 24);
        ASSERT_TRUE(cached.has_value() && cached->has_value());
        const db::CachedSearch hit = db::cached_search_from_json(**cached);
        EXPECT_DOUBLE_EQ(*r.difficulty_score, scoring::calculate_difficulty(
                                                  r.translated_keyword, hit.titles, hit.metadata));
        ++measured;
      }
      // One rank entry per result, holding its opportunity score.
      auto ranks = database_->get_rank_history(r.translated_keyword, r.language, r.store);
      ASSERT_TRUE(ranks.has_value());
      ASSERT_EQ(ranks->size(), 1u);
    }
    EXPECT_EQ(measured, step2);
    // The keywords suggested for "pand" make the panda keywords' Google Play volume; the
    // to-do apps of the App Store search carry the task keywords' words.
    for (const auto& r : *results) {
      if (r.translated_keyword == "panda game" && r.store == "Google Play") {
        EXPECT_GT(*r.volume_score, 5.0);
      }
      if (r.translated_keyword == "task planner" && r.store == "App Store") {
        EXPECT_EQ(*r.volume_score, 55.0);
      }
    }
    // Reported twice: when found and when completed.
    EXPECT_EQ(listener_.results().size(), 2 * total);

    // Competitors: every app found, the eight read per store with their descriptions.
    auto competitors = database_->get_competitor_apps(id);
    ASSERT_TRUE(competitors.has_value());
    std::size_t gp = 0, as = 0, described = 0;
    for (const auto& c : *competitors) {
      (c.store == "Google Play" ? gp : as) += 1;
      described += !c.description.empty();
    }
    EXPECT_EQ(gp, FakeStoreWorld::kGpSearchApps);
    EXPECT_EQ(as, FakeStoreWorld::kItunesSearchApps);
    EXPECT_EQ(described, 16u);

    // Reviews of both stores, and the insight drawn from the low-rated ones.
    auto low = database_->get_all_low_star_reviews(id);
    ASSERT_TRUE(low.has_value());
    std::set<std::string> review_stores;
    for (const auto& r : *low) {
      EXPECT_LE(r.rating, 3);
      review_stores.insert(r.store);
    }
    EXPECT_EQ(review_stores, (std::set<std::string>{"Google Play", "App Store"}));
    auto insights = database_->get_review_insights(id);
    ASSERT_TRUE(insights.has_value());
    ASSERT_EQ(insights->size(), 1u);
    EXPECT_EQ(insights->front().label, "Too many ads");
    ASSERT_EQ(listener_.insights().size(), 1u);

    // The stores saw: the searches of both steps, the detail pages with two review pages
    // each, and the volume probes (Google Play suggestions, App Store searches of 25).
    EXPECT_EQ(stores_.google_play().request_count(FakeStoreWorld::kGpSearchPath), total / 2);
    EXPECT_EQ(stores_.google_play().request_count(FakeStoreWorld::kGpDetailPath), 8u);
    EXPECT_EQ(stores_.itunes().request_count(FakeStoreWorld::kItunesLookupPath), 8u);
    EXPECT_EQ(itunes_searches("50"), total / 2);
    EXPECT_EQ(itunes_searches("25"), total / 2);
    std::size_t review_pages = 0, suggestion_requests = 0;
    for (const auto& r : stores_.google_play().requests_to(FakeStoreWorld::kGpBatchPath)) {
      review_pages += r.query_param("rpcids") == "oCPfdb";
      suggestion_requests += r.query_param("rpcids") == "IJ4APc";
    }
    EXPECT_EQ(review_pages, 16u);
    EXPECT_GE(suggestion_requests, total / 2);

    // The AI calls were recorded as usage.
    auto usage = database_->get_ai_usage_summary(std::nullopt);
    ASSERT_TRUE(usage.has_value());
    EXPECT_FALSE(usage->empty());

    // No store or AI request went without its pacing, and none of it was slept for real.
    EXPECT_GT(sleeper_.count(), 0u);
  }

  test::TempHome home_;
  test::TempDir dir_{"kavrel-e2e-"};
  FakeStoreWorld stores_;
  FakeStoreWorld::Redirect hosts_ = stores_.redirect();
  FakeAiServer ai_;
  gp_http::CookieCache cookies_{"NID=e2e"};  // already bootstrapped: no browser
  runtime::RecordingSleeper sleeper_;
  runtime::FixedRng rng_{0.5};
  runtime::ScopedDefaultSleeper default_sleeper_{sleeper_};
  runtime::ScopedDefaultRng default_rng_{rng_};
  std::unique_ptr<db::Database> database_;
  test::RecordingScanListener listener_;
  logging::CaptureGuard logs_;
};

TEST_F(EndToEnd, FromAnIdeaInTwoLanguages) {
  auto outcome = scan(request());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // Two seeds kept per language; the AI was checked once.
  EXPECT_THAT(listener_.seed_keywords(),
              ::testing::ElementsAre(::testing::ElementsAre("panda game", "task planner",
                                                            "panda spiel", "aufgabenplaner")));
  EXPECT_EQ(ai_.model_requests().size(), 1u);
  expect_complete_scan(*outcome, {"panda game", "task planner", "panda spiel", "aufgabenplaner"});
}

TEST_F(EndToEnd, FromCustomKeywordsInTwoLanguages) {
  ScanRequest r = request();
  r.custom_keywords = std::vector<std::string>{"panda game", "task planner"};
  auto outcome = scan(r);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(ai_.model_requests().empty());
  // The translation asked for German only, with the two new keywords.
  std::size_t translations = 0;
  for (const auto& call : ai_.chat_calls()) {
    if (!contains(call.system(), "professional translator")) continue;
    ++translations;
    EXPECT_THAT(call.user(), ::testing::HasSubstr(R"(["panda puzzle","daily planner"])"));
  }
  EXPECT_EQ(translations, 1u);
  expect_complete_scan(*outcome, {"panda game", "task planner"});
}

}  // namespace
}  // namespace kavrel::scan_engine
