// The scan run: the progress protocol row by row, the checks before the first step, the
// cancellation points and every ending.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "scan_engine/scan_engine.h"
#include "scan_test_support.h"
#include "support/fake_ai_server.h"

namespace kavrel::scan_engine::testing {
namespace {

using test::Emitted;
using test::FakeAiServer;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

float result_progress(std::size_t done, std::size_t total) {
  return 0.16f +
         0.3f * (static_cast<float>(done) / static_cast<float>(std::max<std::size_t>(total, 1)));
}

// Compares step and message exactly and progress to within 4 ulps.
void expect_rows(const std::vector<Emitted>& got, const std::vector<Emitted>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].step, want[i].step) << "row " << i;
    EXPECT_EQ(got[i].message, want[i].message) << "row " << i;
    EXPECT_FLOAT_EQ(got[i].progress, want[i].progress) << "row " << i << ": " << want[i].message;
  }
}

class ScanRun : public ScanTest {};

TEST_F(ScanRun, SmallScanFollowsTheProtocolRowByRow) {
  auto outcome = run(custom_request({"habit tracker", "streak"}, {"en", "de"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  const std::int64_t id = listener_scan_id();
  EXPECT_EQ(outcome->scan_id, id);
  ASSERT_EQ(outcome->results.size(), 8u);

  // The results arrive in the order the stores answer; their progress values do not depend
  // on that order, their texts form a fixed set.
  std::vector<Emitted> got = listener_.emits();
  std::multiset<std::string> result_texts;
  for (const auto& e : got)
    if (e.step == "result") result_texts.insert(e.message);
  std::multiset<std::string> expected_texts;
  for (const std::string lang : {"en", "de"})
    for (const std::string kw : {"habit tracker", "streak"})
      for (const std::string tag : {"GP", "AS"})
        for (const auto& r : outcome->results)
          if (r.language == lang && r.translated_keyword == kw &&
              (r.store == "Google Play") == (tag == "GP"))
            expected_texts.insert("[?/8] " + tag + " '" + kw + "' [" + lang + "]: score " +
                                  std::to_string(r.opportunity_score));
  std::multiset<std::string> masked;
  for (std::string m : result_texts) masked.insert("[?" + m.substr(m.find('/')));
  EXPECT_EQ(masked, expected_texts);

  // The competitors' detail pages are read in the order the searches found them.
  std::size_t details = 0;
  std::erase_if(got, [&](const Emitted& e) {
    details += e.step == "detail_scrape";
    return e.step == "detail_scrape";
  });
  EXPECT_EQ(details, 10u);

  std::vector<Emitted> want = {
      {"init", "Starting scan for: Habit app", 0.0f},
      {"init", "Languages: [\"en\", \"de\"], AI: test-model @ http://127.0.0.1:9/v1", 0.02f},
      {"init", "Scan ID: " + std::to_string(id), 0.05f},
      {"step1", "Step 1/5: Generating seed keywords...", 0.1f},
      {"keywords_ready", "Using 2 custom keywords", 0.12f},
      {"step2", "Step 2/5: Finding competitors...", 0.16f},
      {"scraping", "8 total searches: 0 cached, 8 to fetch (3 concurrent)...", 0.16f},
  };
  std::size_t done = 0;
  for (const auto& e : got) {
    if (e.step != "result") continue;
    ++done;
    EXPECT_EQ(e.message.substr(0, e.message.find(']') + 1), "[" + std::to_string(done) + "/8]");
    want.push_back({"result", e.message, result_progress(done, 8)});
  }
  want.push_back({"step2", "Found 10 unique competitor apps.", 0.46f});
  want.push_back({"step3", "Step 3/5: Extracting keywords from competitors...", 0.48f});
  want.push_back({"step3", "Scraped 0 competitor detail pages.", 0.60f});
  want.push_back({"step4", "Step 4/5: Analyzing competitor reviews...", 0.66f});
  want.push_back({"step4", "No reviews to analyze.", 0.70f});
  // No keywords came from competitors: step 5 only scores the step-2 results.
  want.push_back({"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f});
  want.push_back(
      {"scoring", "Computing volume/difficulty for 8 results (10 concurrent)...", 0.82f});
  want.push_back({"scoring", "[8/8] scored...", 0.97f});
  want.push_back({"scoring", "Scored 8 results.", 0.97f});
  want.push_back(
      {"done",
       "Scan complete! 8 results from 2 keywords (2 seed + 0 from competitors) x 2 languages.",
       1.0f});
  expect_rows(got, want);

  // Stored: the results, the competitors once per store, status done, one rank entry each.
  auto stored = db().get_scan_results(static_cast<std::uint64_t>(id));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 8u);
  auto competitors = db().get_competitor_apps(static_cast<std::uint64_t>(id));
  ASSERT_TRUE(competitors.has_value());
  EXPECT_EQ(competitors->size(), 10u);
  auto row = scan_row(id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, "done");
  EXPECT_FALSE(row->stopped);
  EXPECT_EQ(row->error_count, 0u);
  auto ranks = db().get_rank_history("streak", "de", "App Store");
  ASSERT_TRUE(ranks.has_value());
  EXPECT_EQ(ranks->size(), 1u);
  // Each result is reported when found and again with its volume and difficulty.
  EXPECT_EQ(listener_.results().size(), 16u);
  for (const auto& r : *stored) {
    EXPECT_EQ(r.volume_score, r.store == "Google Play" ? 60.0 : 40.0);
    EXPECT_TRUE(r.difficulty_score.has_value());
  }
  EXPECT_THAT(listener_.seed_keywords(), ElementsAre(ElementsAre("habit tracker", "streak")));
}

TEST_F(ScanRun, BrainstormedScanChecksTheEndpointAndReportsEachLanguage) {
  FakeAiServer ai;
  ai.on_chat([](const test::ChatCall& call) {
    if (call.user().find("German") != std::string::npos)
      return FakeAiServer::error(400, "no German today");
    return FakeAiServer::completion(R"(["habit tracker", "streak app", "daily goals"])");
  });
  ScanRequest request = custom_request({}, {"en", "de"});
  request.custom_keywords.reset();
  request.ai_config = ai::AIConfig{ai.base_url(), std::string("sk-test"), "test-model"};
  request.max_keywords = 2;
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();

  auto got = listener_.emits();
  ASSERT_GE(got.size(), 10u);
  const std::int64_t id = listener_scan_id();
  std::vector<Emitted> head(got.begin(), got.begin() + 10);
  expect_rows(
      head,
      {
          {"init", "Starting scan for: Habit app", 0.0f},
          {"init", "Languages: [\"en\", \"de\"], AI: test-model @ " + ai.base_url(), 0.02f},
          {"connectivity", "Checking AI endpoint connectivity...", 0.09f},
          {"connectivity", "AI endpoint reachable", 0.1f},
          {"init", "Scan ID: " + std::to_string(id), 0.05f},
          {"step1", "Step 1/5: Generating seed keywords...", 0.1f},
          {"brainstorming", "Brainstorming keywords for 2 languages...", 0.11f},
          {"keywords_ready", "[en] 2 keywords: habit tracker, streak app", 0.14f},
          {"error",
           "Brainstorm for German failed: AI API returned 400 Bad Request: "
           "{\"error\":{\"message\":\"no German today\",\"type\":\"test_error\",\"code\":null}}",
           0.14f},
          {"step2", "Step 2/5: Finding competitors...", 0.16f},
      });
  EXPECT_EQ(ai.model_requests().size(), 1u);
  EXPECT_EQ(ai.chat_count(), 2u);  // one brainstorm per language
  EXPECT_THAT(listener_.seed_keywords(), ElementsAre(ElementsAre("habit tracker", "streak app")));
  // Only English has seeds: 2 keywords x 2 stores. The failed brainstorm is counted, and the
  // closing message says what failed.
  EXPECT_EQ(outcome->results.size(), 4u);
  EXPECT_EQ(got[got.size() - 2],
            (Emitted{"error", "1 error (brainstorm failed for German)", 0.99f}));
  EXPECT_EQ(
      got.back().message,
      "Scan complete! 4 results from 2 keywords (2 seed + 0 from competitors) x 2 languages.");
  auto row = scan_row(id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->error_count, 1u);
  auto meta = db().get_scan_meta(static_cast<std::uint64_t>(id));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->seed_keywords, "habit tracker,streak app");
}

// An endpoint that passes the connection check but answers the brainstorm with garbage, a
// rate limit or nothing leaves no keyword to search. The scan searches nothing and ends
// with the AI failure, not with an empty success that blames the stores.
TEST_F(ScanRun, BrainstormFailingInEveryLanguageEndsWithTheAiFailure) {
  struct Case {
    std::string name;
    Reply reply;
    std::string error_start;  // how the AI client's error text begins
  };
  const std::vector<Case> cases = {
      {"garbage", Reply::html("<html>busy</html>"),
       "Failed to parse AI response JSON: error decoding response body"},
      {"rate limited", Reply::with_status(429, "slow down").header("Retry-After", "0"),
       "brainstorm failed after 3 retries: Rate limited (429), retry after 0s"},
      {"empty reply", Reply::json(""),
       "Failed to parse AI response JSON: error decoding response body"},
      {"empty answer", FakeAiServer::completion(""), "Failed to parse keywords."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAiServer ai;
    ai.set_fallback(c.reply);
    ScanRequest request = custom_request({}, {"en", "de"});
    request.custom_keywords.reset();
    request.ai_config = ai::AIConfig{ai.base_url(), std::string("sk-test"), "test-model"};
    test::RecordingScanListener listener;
    auto outcome = run_full_scan(request, db(), listener, seams());

    ASSERT_FALSE(outcome.has_value());
    const std::string prefix =
        "Brainstorming failed for English, German; the scan has no keywords to search. Last "
        "error: ";
    ASSERT_TRUE(outcome.error().starts_with(prefix)) << outcome.error();
    const std::string last_error = outcome.error().substr(prefix.size());
    EXPECT_TRUE(last_error.starts_with(c.error_start)) << last_error;

    // Each language's failure, then the closing message naming them; nothing after step 1.
    std::vector<Emitted> errors;
    for (const auto& e : listener.emits())
      if (e.step == "error") errors.push_back(e);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(errors[0].message.starts_with("Brainstorm for English failed: " + c.error_start))
        << errors[0].message;
    EXPECT_EQ(errors[1], (Emitted{"error", "Brainstorm for German failed: " + last_error, 0.14f}));
    EXPECT_EQ(errors[2],
              (Emitted{"error", "2 errors (brainstorm failed for English, German)", 0.99f}));
    EXPECT_EQ(listener.emits().back(), errors[2]);
    for (const auto& e : listener.emits()) {
      EXPECT_NE(e.step, "step2") << e.message;
      EXPECT_NE(e.step, "done") << e.message;
    }
    EXPECT_THAT(listener.seed_keywords(), ElementsAre(IsEmpty()));
    // The row existed for step 1 and is gone, as for any scan without results.
    EXPECT_EQ(listener.scan_ids().size(), 1u);
    EXPECT_EQ(scan_count(), 0u);
    EXPECT_TRUE(stores_.calls().empty());
    EXPECT_TRUE(stores_.volume_calls().empty());
  }
  // The rate limit's waits went through the scan's sleeper, not the clock.
  EXPECT_GE(sleeper_.count(), 2u);
}

// A keyword limit of 0 keeps no seed although brainstorming worked: nothing failed, so the
// scan ends as an empty success.
TEST_F(ScanRun, NoSeedsWithoutAFailureAreAnEmptySuccess) {
  FakeAiServer ai;
  ai.set_fallback(FakeAiServer::completion(R"(["habit tracker"])"));
  ScanRequest request = custom_request({}, {"en"});
  request.custom_keywords.reset();
  request.ai_config = ai::AIConfig{ai.base_url(), std::string("sk-test"), "test-model"};
  request.max_keywords = 0;
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_TRUE(stores_.calls().empty());
  EXPECT_EQ(listener_.emits().back().step, "done");
}

TEST_F(ScanRun, FailingAiCheckEndsBeforeTheScanRowExists) {
  FakeAiServer ai;
  ai.set_models_reply(Reply::with_status(503, "down"));
  ScanRequest request = custom_request({}, {"en"});
  request.custom_keywords.reset();
  request.ai_config = ai::AIConfig{ai.base_url(), std::nullopt, "m"};
  auto outcome = run(request);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(
      outcome.error(),
      "Pre-scan check failed: AI endpoint unreachable. API returned 503 Service Unavailable: down");
  EXPECT_EQ(scan_count(), 0u);
  EXPECT_THAT(listener_.scan_ids(), IsEmpty());
  EXPECT_EQ(listener_.emits().back(),
            (Emitted{"connectivity", "Checking AI endpoint connectivity...", 0.09f}));
  EXPECT_EQ(ai.chat_count(), 0u);
  EXPECT_TRUE(stores_.calls().empty());
}

TEST_F(ScanRun, CookieStage) {
  struct Case {
    std::string name;
    bool cached;
    bool bootstrap_ok;
    std::vector<std::string> cookie_rows;
  };
  const Case cases[] = {
      {"cached", true, true, {}},
      {"bootstrapped",
       false,
       true,
       {"Bootstrapping Google Play cookies via Chrome...", "GP cookies ready"}},
      {"failed",
       false,
       false,
       {"Bootstrapping Google Play cookies via Chrome...",
        "Cookie bootstrap failed — continuing without cookies"}},
  };
  for (const Case& c : cases) {
    test::RecordingScanListener listener;
    logs_.clear();
    ScanSeams s = seams();
    std::vector<std::pair<std::optional<std::string>, bool>> bootstraps;
    s.readers.gp_cookies_cached = [&] { return c.cached; };
    s.readers.bootstrap_gp_cookies = [&](const std::optional<std::string>& path,
                                         bool headless) -> std::expected<std::string, std::string> {
      bootstraps.emplace_back(path, headless);
      if (c.bootstrap_ok) return "NID=1";
      return std::unexpected(
          "Chrome not found. Please install Chrome or set the path in Settings.");
    };
    ScanRequest request = custom_request({"x"});
    request.chrome_path = "/opt/chrome";
    auto outcome = run_full_scan(request, db(), listener, s);
    ASSERT_TRUE(outcome.has_value()) << c.name;

    auto got = listener.emits();
    std::vector<Emitted> rows;
    for (const auto& e : got)
      if (e.step == "cookies") rows.push_back(e);
    ASSERT_EQ(rows.size(), c.cookie_rows.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].message, c.cookie_rows[i]) << c.name;
      EXPECT_FLOAT_EQ(rows[i].progress, i == 0 ? 0.06f : 0.08f) << c.name;
    }
    // The scan row's message follows the cookie stage (or the second message directly).
    EXPECT_EQ(got[2 + rows.size()].message.rfind("Scan ID: ", 0), 0u) << c.name;
    if (!c.cached) {
      ASSERT_EQ(bootstraps.size(), 1u) << c.name;
      EXPECT_EQ(bootstraps[0].first, std::optional<std::string>("/opt/chrome"));
      EXPECT_TRUE(bootstraps[0].second);  // absent headless means headless
    } else {
      EXPECT_TRUE(bootstraps.empty());
    }
    auto warning = logs_.find(
        "Cookie bootstrap failed (will use cookieless requests): Chrome not found. Please install "
        "Chrome or set the path in Settings.");
    EXPECT_EQ(warning.has_value(), c.name == "failed") << c.name;
    if (warning) {
      EXPECT_EQ(warning->level, logging::Level::Warn);
    }
  }
}

TEST_F(ScanRun, EmptyCustomListIsAnEmptySuccess) {
  auto outcome = run(custom_request({}, {"en"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_TRUE(outcome->results.empty());
  EXPECT_EQ(scan_count(), 0u);  // a scan without results is deleted
  auto got = listener_.emits();
  std::vector<std::string> messages = listener_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "0 total searches: 0 cached, 0 to fetch (3 concurrent)..."),
            messages.end());
  EXPECT_EQ(got[got.size() - 7], (Emitted{"step2", "Found 0 unique competitor apps.", 0.46f}));
  EXPECT_EQ(got[got.size() - 5], (Emitted{"step3", "Scraped 0 competitor detail pages.", 0.60f}));
  EXPECT_EQ(got[got.size() - 3], (Emitted{"step4", "No reviews to analyze.", 0.70f}));
  // Nothing to score: no volume phase, no rank entries.
  EXPECT_EQ(got[got.size() - 2],
            (Emitted{"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f}));
  EXPECT_EQ(
      got.back(),
      (Emitted{
          "done",
          "Scan complete! 0 results from 0 keywords (0 seed + 0 from competitors) x 1 languages.",
          1.0f}));
}

TEST_F(ScanRun, ScanWhoseStoreSearchesAllFailedEndsWithAnError) {
  stores_.fail_all("Google Play", "GP search HTTP error: 503 Service Unavailable");
  stores_.fail_all("App Store",
                   "App Store search failed after 5 attempts: App Store request failed: refused");
  auto outcome = run(custom_request({"a1", "b2"}, {"en"}));
  ASSERT_FALSE(outcome.has_value());
  // The last failure is whichever store answered last.
  const std::string prefix = "All 4 store searches failed; the scan has no results. Last error: ";
  EXPECT_THAT(outcome.error(),
              ::testing::AnyOf(prefix + "GP search HTTP error: 503 Service Unavailable",
                               prefix + "App Store search failed after 5 attempts: App Store "
                                        "request failed: refused"));
  EXPECT_EQ(scan_count(), 0u);  // handled like any scan without results: the row is gone
  EXPECT_EQ(listener_.scan_ids().size(), 1u);
  auto got = listener_.emits();
  EXPECT_EQ(got.back(), (Emitted{"error", "4 search errors (some store lookups failed)", 0.99f}));
  for (const auto& e : got) EXPECT_NE(e.step, "done");
  EXPECT_TRUE(
      logs_.find("GP error 'a1' [en]: GP search HTTP error: 503 Service Unavailable").has_value());
}

TEST_F(ScanRun, SomeFailedSearchesStillEndInSuccess) {
  stores_.fail_all("App Store", "App Store search failed after 5 attempts: x");
  auto outcome = run(custom_request({"a1"}, {"en"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->results.size(), 1u);
  auto row = scan_row(outcome->scan_id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, "done");
  EXPECT_FALSE(row->stopped);
  EXPECT_EQ(row->error_count, 1u);
  auto got = listener_.emits();
  EXPECT_EQ(got[got.size() - 2],
            (Emitted{"error", "1 search errors (some store lookups failed)", 0.99f}));
  EXPECT_EQ(got.back().step, "done");
}

// ---- Cancellation ---------------------------------------------------------------------------

// With custom keywords and competitors without descriptions, a run asks: A, one question per
// processed search, B, one per competitor detail, C, D, then in step 5 (no new keywords) once
// before the volume phase and once per volume result.
TEST_F(ScanRun, UncancelledRunAsksAtEveryPoint) {
  auto outcome = run(custom_request({"a1", "b2"}, {"en"}));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(listener_.questions(), 1u + 4u + 3u + 10u + 1u + 4u);
  // A comes right after step 1's last message.
  EXPECT_EQ(listener_.messages_before_question(1).back(), "Using 2 custom keywords");
  // The per-search questions come before each result's message.
  EXPECT_EQ(listener_.messages_before_question(2).back(),
            "4 total searches: 0 cached, 4 to fetch (3 concurrent)...");
  // B after the competitor count; then one question per competitor detail, C after the
  // detail count, D after step 4.
  EXPECT_EQ(listener_.messages_before_question(6).back(), "Found 10 unique competitor apps.");
  EXPECT_EQ(listener_.messages_before_question(7).back(),
            "Step 3/5: Extracting keywords from competitors...");
  EXPECT_EQ(listener_.messages_before_question(17).back(), "Scraped 0 competitor detail pages.");
  EXPECT_EQ(listener_.messages_before_question(18).back(), "No reviews to analyze.");
  EXPECT_EQ(listener_.messages_before_question(19).back(),
            "Step 5/5: Scoring keywords (volume + difficulty)...");
  for (std::size_t q = 20; q <= 23; ++q)
    EXPECT_THAT(listener_.messages_before_question(q).back(),
                ::testing::AnyOf("Computing volume/difficulty for 4 results (10 concurrent)...",
                                 "[4/4] scored..."))
        << q;
}

TEST_F(ScanRun, StopInStepOneDropsLaterLanguagesThenPointADeletesTheRow) {
  FakeAiServer ai;
  ai.push_content(R"(["alpha one", "beta two"])");
  ai.push_content(R"(["gamma drei"])");
  ScanRequest request = custom_request({}, {"en", "de"});
  request.custom_keywords.reset();
  request.ai_config = ai::AIConfig{ai.base_url(), std::nullopt, "m"};
  listener_.cancel_at_question(2);  // before the German outcome is reported
  auto outcome = run(request);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_TRUE(outcome->results.empty());
  EXPECT_EQ(ai.chat_count(), 2u);  // both brainstorms ran before reporting
  // English was reported; the seeds gathered so far are still reported.
  EXPECT_THAT(listener_.seed_keywords(), ElementsAre(ElementsAre("alpha one", "beta two")));
  EXPECT_EQ(listener_.messages().back(), "[en] 2 keywords: alpha one, beta two");
  EXPECT_EQ(listener_.questions(), 3u);  // en, de, A
  EXPECT_EQ(scan_count(), 0u);
  EXPECT_TRUE(stores_.calls().empty());
}

TEST_F(ScanRun, StopAtPointADeletesTheRow) {
  listener_.cancel_at_question(1);
  auto outcome = run(custom_request({"a1", "b2"}, {"en"}));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->scan_id, 0);
  EXPECT_TRUE(outcome->results.empty());
  EXPECT_EQ(listener_.messages().back(), "Using 2 custom keywords");
  EXPECT_EQ(listener_.scan_ids().size(), 1u);
  EXPECT_EQ(scan_count(), 0u);
  EXPECT_TRUE(stores_.calls().empty());
}

TEST_F(ScanRun, StopDuringStepTwoKeepsWhatWasProcessed) {
  listener_.cancel_at_question(4);  // A, two searches processed, then stop
  auto outcome = run(custom_request({"a1", "b2"}, {"en"}));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->results.size(), 2u);
  EXPECT_EQ(listener_.results().size(), 2u);
  // Every search ran; only the processing stopped. Step 2 still ends with its count.
  EXPECT_EQ(stores_.calls().size(), 4u);
  auto got = listener_.emits();
  EXPECT_EQ(got.back().message.rfind("Found ", 0), 0u);
  EXPECT_EQ(listener_.questions(), 5u);  // A, 3 per-search (the third says stop), B
  auto row = scan_row(outcome->scan_id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, "done");
  EXPECT_TRUE(row->stopped);
  auto stored = db().get_scan_results(static_cast<std::uint64_t>(outcome->scan_id));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 2u);
  // No rank entries at a cancellation ending.
  for (const auto& r : outcome->results) {
    auto ranks = db().get_rank_history(r.translated_keyword, r.language, r.store);
    ASSERT_TRUE(ranks.has_value());
    EXPECT_TRUE(ranks->empty());
  }
}

TEST_F(ScanRun, StopsAtPointsBCAndD) {
  struct Case {
    std::string name;
    std::size_t question;  // 1 A, 2-5 per search, 6 B, 7 C, 8 D
    bool fail_searches;
    std::string status;
  };
  const Case cases[] = {
      {"B with results", 6, false, "done"},
      {"C with results", 17, false, "done"},
      {"D with results", 18, false, "done"},
      {"B without results", 2, true, "error"},  // no search returned: B is the 2nd question
  };
  for (const Case& c : cases) {
    test::RecordingScanListener listener;
    listener.cancel_at_question(c.question);
    FakeStores stores;
    if (c.fail_searches) {
      stores.fail_all("Google Play", "down");
      stores.fail_all("App Store", "down");
    }
    ScanSeams s = seams();
    s.readers = stores.readers();
    // Fresh keywords for the failing case, so no cache entry of an earlier case answers.
    auto keywords = c.fail_searches ? std::vector<std::string>{"x1", "y2"}
                                    : std::vector<std::string>{"a1", "b2"};
    auto outcome = run_full_scan(custom_request(keywords, {"en"}), db(), listener, s);
    ASSERT_TRUE(outcome.has_value()) << c.name;  // a stop is never a failure
    EXPECT_EQ(listener.questions(), c.question) << c.name;
    EXPECT_EQ(outcome->results.size(), c.fail_searches ? 0u : 4u) << c.name;
    auto row = scan_row(outcome->scan_id);
    ASSERT_TRUE(row.has_value()) << c.name;
    EXPECT_EQ(row->status, c.status) << c.name;
    EXPECT_TRUE(row->stopped) << c.name;  // the status alone reads like a failure without results
    EXPECT_EQ(row->error_count, 0u) << c.name;  // not written at a cancellation ending
    const std::string last = listener.emits().back().message;
    if (c.question == 17) {
      EXPECT_EQ(last, "Scraped 0 competitor detail pages.") << c.name;
    } else if (c.question == 18) {
      EXPECT_EQ(last, "No reviews to analyze.") << c.name;
    } else {
      EXPECT_EQ(last.rfind("Found ", 0), 0u) << c.name;
    }
    auto ranks = db().get_rank_history("a1", "en", "Google Play");
    ASSERT_TRUE(ranks.has_value());
    EXPECT_TRUE(ranks->empty()) << c.name;
  }
}

}  // namespace
}  // namespace kavrel::scan_engine::testing
