// Step 5 step by step: the new keywords, their translations and searches, the volume probes
// and difficulty, the closing writes; with scripted stores and a fake AI endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "scan_test_support.h"
#include "scoring/scoring.h"
#include "support/fake_ai_server.h"
#include "support/time_limits.h"

namespace kavrel::scan_engine::testing {
namespace {

using namespace std::chrono_literals;
using test::Emitted;
using test::FakeAiServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

float new_kw_progress(std::size_t n, std::size_t total) {
  return 0.74f + 0.06f * (static_cast<float>(n) / static_cast<float>(total));
}
float scored_progress(std::size_t n, std::size_t total) {
  return 0.82f + 0.15f * (static_cast<float>(n) / static_cast<float>(total));
}

void expect_rows(const std::vector<Emitted>& got, const std::vector<Emitted>& want) {
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].step, want[i].step) << "row " << i;
    EXPECT_EQ(got[i].message, want[i].message) << "row " << i;
    EXPECT_FLOAT_EQ(got[i].progress, want[i].progress) << "row " << i << ": " << want[i].message;
  }
}

// Competitors with descriptions, so step 3 asks the AI for keywords; the AI answers the
// extraction with `extracted_` and each translation from `translations_` (language name ->
// suffix added to every keyword, or absent: the request fails).
class Step5 : public ScanTest {
 protected:
  Step5() {
    ai_.on_chat([this](const test::ChatCall& call) {
      const std::string system = call.system();
      if (system.find("keyword researcher") != std::string::npos)
        return FakeAiServer::completion(nlohmann::json(extracted_).dump());
      if (system.find("professional translator") != std::string::npos) {
        const std::string user = call.user();
        const std::string prefix = "Translate these keywords to ";
        const std::string language = user.substr(prefix.size(), user.find(':') - prefix.size());
        auto it = translations_.find(language);
        if (it == translations_.end()) return FakeAiServer::error(400, "no " + language);
        if (auto fixed = fixed_translations_.find(language); fixed != fixed_translations_.end())
          return FakeAiServer::completion(nlohmann::json(fixed->second).dump());
        nlohmann::json out = nlohmann::json::array();
        for (const auto& k : nlohmann::json::parse(user.substr(user.find('\n') + 1)))
          out.push_back(k.get<std::string>() + it->second);
        return FakeAiServer::completion(out.dump());
      }
      return FakeAiServer::completion("[]");
    });
  }

  ScanRequest request(std::vector<std::string> keywords, std::vector<std::string> languages) {
    ScanRequest r = custom_request(std::move(keywords), std::move(languages));
    r.ai_config = ai::AIConfig{ai_.base_url(), std::string("sk-test"), "test-model"};
    return r;
  }

  ScanResult run_scan(const ScanRequest& r, const std::function<void(StoreReaders&)>& adjust = {}) {
    ScanSeams s = seams();
    s.readers.fetch_gp_app_detail = [](std::string_view id, std::string_view) {
      return std::expected<gp_http::AppDetail, std::string>(gp_http::AppDetail{
          {}, std::string(id), "App " + std::string(id), "Builds habits", "Google Play", {}});
    };
    s.readers.fetch_app_store_detail = [](std::string_view id, std::string_view) {
      return std::expected<gp_http::AppDetail, std::string>(gp_http::AppDetail{
          {}, std::string(id), "App " + std::string(id), "Habits on iPhone", "App Store", {}});
    };
    if (adjust) adjust(s.readers);
    return run_full_scan(r, db(), listener_, s);
  }

  // The messages of step 5 (up to the run's own ending).
  std::vector<Emitted> step5() const {
    std::vector<Emitted> out;
    bool in = false;
    for (const auto& e : listener_.emits()) {
      if (e.step == "step5") in = true;
      if (e.step == "done" || (e.step == "error" && e.progress == 0.99f)) break;
      if (in) out.push_back(e);
    }
    return out;
  }

  std::vector<db::KeywordResult> stored(std::int64_t id) {
    auto rows = db().get_scan_results(static_cast<std::uint64_t>(id));
    EXPECT_TRUE(rows.has_value());
    return rows ? *rows : std::vector<db::KeywordResult>{};
  }

  std::size_t translation_requests() const {
    std::size_t n = 0;
    for (const auto& call : ai_.chat_calls())
      n += call.system().find("professional translator") != std::string::npos;
    return n;
  }

  test::TempHome home_;
  FakeAiServer ai_;
  std::vector<std::string> extracted_;
  std::map<std::string, std::string> translations_{{"German", "-de"}, {"French", "-fr"}};
  std::map<std::string, std::vector<std::string>> fixed_translations_;
};

TEST_F(Step5, TenNewKeywordsInThreeLanguagesFollowTheProtocol) {
  // "Habit" repeats the seed; of the eleven others the first ten are searched.
  extracted_ = {"Habit"};
  for (int i = 1; i <= 11; ++i) extracted_.push_back("k" + std::to_string(i));
  auto outcome = run_scan(request({"habit"}, {"en", "de", "fr"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  const std::int64_t id = outcome->scan_id;

  std::vector<Emitted> want = {
      {"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f},
      {"scraping", "Translating 10 new keywords to 3 languages...", 0.73f},
      {"scraping", "60 new-keyword searches: 0 cached, 60 to fetch (3 concurrent)...", 0.74f},
      {"scraping", "[20/60] new-kw searches done...", new_kw_progress(20, 60)},
      {"scraping", "[40/60] new-kw searches done...", new_kw_progress(40, 60)},
      {"scraping", "[60/60] new-kw searches done...", new_kw_progress(60, 60)},
      {"scraping", "New keyword scraping done: 66 results", 0.81f},
      {"scoring", "Computing volume/difficulty for 66 results (10 concurrent)...", 0.82f},
      {"scoring", "[50/66] scored...", scored_progress(50, 66)},
      {"scoring", "[66/66] scored...", 0.97f},
      {"scoring", "Scored 66 results.", 0.97f},
  };
  expect_rows(step5(), want);
  EXPECT_EQ(listener_.messages().back(),
            "Scan complete! 66 results from 12 keywords (1 seed + 11 from competitors) x 3 "
            "languages.");

  // One translation request per other language, each with the ten keywords.
  ASSERT_EQ(translation_requests(), 2u);
  for (const auto& call : ai_.chat_calls())
    if (call.system().find("professional translator") != std::string::npos) {
      EXPECT_THAT(call.user(),
                  HasSubstr(R"(["k1","k2","k3","k4","k5","k6","k7","k8","k9","k10"])"));
    }
  // The first language searched the keywords themselves, the others their translations.
  std::set<std::string> searched;
  for (const auto& c : stores_.calls()) searched.insert(c.keyword + "/" + c.language);
  EXPECT_TRUE(searched.contains("k10/en"));
  EXPECT_TRUE(searched.contains("k10-de/de"));
  EXPECT_TRUE(searched.contains("k1-fr/fr"));
  EXPECT_FALSE(searched.contains("k11/en"));

  // Every result stored with both scores: measured difficulty for the step-2 searches, 30
  // for the new keywords, which have no step-2 search.
  auto rows = stored(id);
  ASSERT_EQ(rows.size(), 66u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.translated_keyword + "/" + r.language + "/" + r.store);
    ASSERT_TRUE(r.volume_score && r.difficulty_score);
    EXPECT_EQ(*r.volume_score, r.store == "Google Play" ? 60.0 : 40.0);
    if (r.translated_keyword == "habit") {
      std::vector<std::string> titles{"habit Pro", "Daily habit", "Shared Planner"};
      std::vector<store::AppMetadata> metadata(3);
      for (std::size_t i = 0; i < 3; ++i) {
        metadata[i].avg_rating = 4.5;
        metadata[i].rating_count = 1000;
        metadata[i].developer = "Dev";
      }
      EXPECT_DOUBLE_EQ(*r.difficulty_score,
                       scoring::calculate_difficulty("habit", titles, metadata));
    } else {
      EXPECT_EQ(*r.difficulty_score, 30.0);
      EXPECT_EQ(r.english_keyword, r.translated_keyword.substr(0, r.translated_keyword.find('-')));
    }
  }
  // Reported when found and again when completed; one rank entry each.
  EXPECT_EQ(listener_.results().size(), 6u + 60u + 66u);
  auto ranks = db().get_rank_history("k3-fr", "fr", "App Store");
  ASSERT_TRUE(ranks.has_value());
  ASSERT_EQ(ranks->size(), 1u);
  // The apps found by the new searches are stored as the scan's competitors.
  auto apps = db().get_competitor_apps(static_cast<std::uint64_t>(id));
  ASSERT_TRUE(apps.has_value());
  EXPECT_EQ(apps->size(), 6u + 30u * 2u * 2u);
  EXPECT_TRUE(std::any_of(apps->begin(), apps->end(), [](const db::CompetitorApp& a) {
    return a.app_id == "k2-de.daily" && a.store == "Google Play" && a.language == "de" &&
           a.name == "Daily k2-de";
  }));
  auto row = scan_row(id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, "done");
  EXPECT_EQ(row->error_count, 0u);
}

TEST_F(Step5, ANewSearchOfAStepTwoKeywordUsesItsCacheAndItsDifficulty) {
  // The German for the new keyword "streak" is the seed "habit", searched in step 2.
  extracted_ = {"streak"};
  fixed_translations_["German"] = {"habit"};
  auto outcome = run_scan(request({"habit"}, {"en", "de"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();

  auto rows = step5();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[2],
            (Emitted{"scraping", "4 new-keyword searches: 2 cached, 2 to fetch (3 concurrent)...",
                     0.74f}));
  // Only the English "streak" went to the stores; "habit" was searched in step 2 only.
  std::multiset<std::string> searched;
  for (const auto& c : stores_.calls()) searched.insert(c.keyword);
  EXPECT_EQ(searched.count("streak"), 2u);
  EXPECT_EQ(searched.count("habit"), 4u);

  // The cached results come first; they take their difficulty from the step-2 search.
  ASSERT_EQ(outcome->results.size(), 8u);
  EXPECT_EQ(outcome->results[4].translated_keyword, "habit");
  EXPECT_EQ(outcome->results[4].english_keyword, "streak");
  EXPECT_EQ(outcome->results[5].translated_keyword, "habit");
  for (const auto& r : outcome->results) {
    ASSERT_TRUE(r.difficulty_score.has_value());
    if (r.translated_keyword == "habit") {
      EXPECT_NE(*r.difficulty_score, 30.0);
    } else {
      EXPECT_EQ(*r.difficulty_score, 30.0);
    }
  }
  // A keyword seen in step 2 in the same language and store is stored once: whichever of
  // its two results was saved last (the volume probes finish in any order).
  auto stored_rows = stored(outcome->scan_id);
  ASSERT_EQ(stored_rows.size(), 6u);
  std::size_t german_habit = 0;
  for (const auto& r : stored_rows)
    if (r.translated_keyword == "habit" && r.language == "de") {
      ++german_habit;
      EXPECT_THAT(r.english_keyword, ::testing::AnyOf("habit", "streak"));
    }
  EXPECT_EQ(german_habit, 2u);
  EXPECT_TRUE(logs_.find("Difficulty not measured: no step-2 search of this keyword").has_value());
}

TEST_F(Step5, FailedTranslationsAndSearchesLeaveNoTrace) {
  extracted_ = {"streak", "focus"};
  translations_.erase("German");
  stores_.fail("Google Play", "streak", "GP search HTTP error: 503 Service Unavailable");
  auto outcome = run_scan(request({"habit"}, {"en", "de", "fr"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  auto rows = step5();
  ASSERT_GE(rows.size(), 3u);
  // No German searches: 2 keywords x 2 languages x 2 stores; one of them fails silently.
  EXPECT_EQ(rows[2].message, "8 new-keyword searches: 0 cached, 8 to fetch (3 concurrent)...");
  EXPECT_EQ(translation_requests(), 2u);
  for (const auto& c : stores_.calls())
    if (c.keyword != "habit") {
      EXPECT_NE(c.language, "de") << c.keyword;
    }
  EXPECT_THAT(listener_.messages(), ::testing::Contains("New keyword scraping done: 13 results"));
  for (const auto& e : listener_.emits()) EXPECT_NE(e.step, "error") << e.message;
  auto row = scan_row(outcome->scan_id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->error_count, 0u);
  for (const auto& r : outcome->results)
    EXPECT_FALSE(r.translated_keyword == "streak" && r.store == "Google Play");
}

TEST_F(Step5, OneLanguageAndOneStore) {
  extracted_ = {"streak"};
  ScanRequest r = request({"habit"}, {"en"});
  r.store = "App Store";
  auto outcome = run_scan(r);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  std::vector<Emitted> want = {
      {"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f},
      {"scraping", "Translating 1 new keywords to 1 languages...", 0.73f},
      {"scraping", "1 new-keyword searches: 0 cached, 1 to fetch (3 concurrent)...", 0.74f},
      {"scraping", "[1/1] new-kw searches done...", 0.80f},
      {"scraping", "New keyword scraping done: 2 results", 0.81f},
      {"scoring", "Computing volume/difficulty for 2 results (10 concurrent)...", 0.82f},
      {"scoring", "[2/2] scored...", 0.97f},
      {"scoring", "Scored 2 results.", 0.97f},
  };
  expect_rows(step5(), want);
  EXPECT_EQ(translation_requests(), 0u);
  EXPECT_EQ(stores_.count("Google Play"), 0u);
  for (const auto& c : stores_.volume_calls()) EXPECT_EQ(c.store, "App Store");
  EXPECT_EQ(stores_.volume_calls().size(), 2u);
}

TEST_F(Step5, VolumeProbesRunFiveAndOneAtATimeAndReportEveryFiftieth) {
  std::vector<std::string> keywords;
  for (int i = 0; i < 30; ++i) keywords.push_back("w" + std::to_string(i));
  stores_.gate_volume("Google Play", 5, 30);
  stores_.volume("App Store", "w7", 80.0);
  auto outcome = run(custom_request(keywords, {"en"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // No keywords came from competitors: straight to the volume phase.
  std::vector<Emitted> want = {
      {"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f},
      {"scoring", "Computing volume/difficulty for 60 results (10 concurrent)...", 0.82f},
      {"scoring", "[50/60] scored...", scored_progress(50, 60)},
      {"scoring", "[60/60] scored...", 0.97f},
      {"scoring", "Scored 60 results.", 0.97f},
  };
  expect_rows(step5(), want);
  EXPECT_EQ(stores_.max_in_flight("volume:Google Play"), 5u);
  EXPECT_EQ(stores_.max_in_flight("volume:App Store"), 1u);
  // Each probe asked for its own result's keyword and language.
  std::set<std::string> probed;
  for (const auto& c : stores_.volume_calls())
    probed.insert(c.store + "/" + c.keyword + "/" + c.language);
  EXPECT_EQ(probed.size(), 60u);
  EXPECT_TRUE(probed.contains("App Store/w29/en"));
  for (const auto& r : outcome->results)
    if (r.translated_keyword == "w7" && r.store == "App Store") {
      EXPECT_EQ(r.volume_score, 80.0);
    }
}

// Returns at once, except for a wait of exactly 7 s with a token: that one lasts until the
// token is cancelled (a probe held until its step lets it go).
class HoldingSleeper final : public runtime::Sleeper {
 public:
  void sleep_for(runtime::Duration) override {}
  bool sleep_for(runtime::Duration duration, const runtime::CancelToken& cancel) override {
    if (duration == runtime::Duration(7s)) cancel.wait_for(test::kHangLimit);  // a safety limit only
    return !cancel.is_cancelled();
  }
};

TEST_F(Step5, StopDuringTheProbesAbandonsTheRestQuietly) {
  // Two Google Play results. The first probe to start returns at once and its value is
  // answered with a stop; the other one waits through the step's sleeper until the step
  // abandons it, and must then neither report ("[2/2] scored...") nor be kept.
  std::atomic<int> probes{0};
  stores_.on_volume([&](const FakeStores::Call&, runtime::Sleeper& sleeper) {
    if (probes.fetch_add(1) > 0) sleeper.sleep_for(7s);
  });
  listener_.cancel_when([](std::size_t, const std::vector<test::ListenerCall>& calls) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->kind == test::ListenerCall::Kind::Emit)
        return it->emitted.message.starts_with("Computing volume/difficulty");
    return false;
  });
  ScanRequest r = custom_request({"a1", "b2"}, {"en"});
  r.store = "Google Play";
  HoldingSleeper holding;
  ScanSeams s = seams();
  s.sleeper = &holding;
  auto outcome = run_full_scan(r, db(), listener_, s);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();

  std::vector<Emitted> want = {
      {"step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f},
      {"scoring", "Computing volume/difficulty for 2 results (10 concurrent)...", 0.82f},
      {"scoring", "Scored 2 results.", 0.97f},
  };
  expect_rows(step5(), want);
  EXPECT_EQ(probes.load(), 2);
  // The stop leaves both results without scores, and the run still ends normally.
  for (const auto& result : outcome->results) {
    EXPECT_FALSE(result.volume_score.has_value());
    EXPECT_FALSE(result.difficulty_score.has_value());
  }
  EXPECT_EQ(listener_.results().size(), 2u);
  auto row = scan_row(outcome->scan_id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, "done");
  auto ranks = db().get_rank_history("b2", "en", "Google Play");
  ASSERT_TRUE(ranks.has_value());
  EXPECT_EQ(ranks->size(), 1u);
  EXPECT_EQ(listener_.emits().back().step, "done");
}

// Holds the waits of the thread that asked for it until the step gives them up.
thread_local bool hold_this_probe = false;
class ProbeHoldingSleeper final : public runtime::Sleeper {
 public:
  void sleep_for(runtime::Duration) override {}
  bool sleep_for(runtime::Duration, const runtime::CancelToken& cancel) override {
    if (hold_this_probe) cancel.wait_for(test::kHangLimit);  // a safety limit only
    return !cancel.is_cancelled();
  }
};

TEST_F(Step5, AnAbandonedRealProbeSendsNoFurtherSuggestionRequests) {
  // The probe of "bbbbbb" is held in its pause after its first request until the step,
  // stopped by the value of "a1", gives it up; it must then ask for no further prefix
  // (unpaced requests to the store that nobody would read).
  std::vector<std::string> asked;
  std::mutex asked_mutex;
  listener_.cancel_when([](std::size_t, const std::vector<test::ListenerCall>& calls) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->kind == test::ListenerCall::Kind::Emit)
        return it->emitted.message.starts_with("Computing volume/difficulty");
    return false;
  });
  ScanRequest r = custom_request({"a1", "bbbbbb"}, {"en"});
  r.store = "Google Play";
  ProbeHoldingSleeper holding;
  ScanSeams s = seams();
  s.sleeper = &holding;
  s.readers.estimate_gp_volume = nullptr;
  s.readers.google_play_suggestions =
      [&](std::string_view term,
          std::string_view) -> std::expected<std::vector<std::string>, std::string> {
    std::lock_guard lock(asked_mutex);
    asked.emplace_back(term);
    if (term.starts_with("b")) hold_this_probe = true;
    return std::vector<std::string>{std::string(term)};
  };
  auto outcome = run_full_scan(r, db(), listener_, s);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();

  // Whether the probe of "bbbbbb" sent its first prefix before the stop depends on how the
  // threads were scheduled; what must never happen is a further prefix after the stop.
  std::sort(asked.begin(), asked.end());
  EXPECT_THAT(asked, ::testing::Contains("a1"));
  for (const std::string& term : asked) {
    if (term.starts_with("b")) EXPECT_EQ(term, "bb");
  }
  EXPECT_LE(asked.size(), 2u);
  EXPECT_EQ(listener_.emits().back().step, "done");
}

TEST_F(Step5, StopBeforeTheVolumePhaseStillEndsNormally) {
  listener_.cancel_after_message("Step 5/5: Scoring keywords (volume + difficulty)...");
  auto outcome = run(custom_request({"a1"}, {"en"}));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_THAT(step5(), ElementsAre(Emitted{
                           "step5", "Step 5/5: Scoring keywords (volume + difficulty)...", 0.72f}));
  EXPECT_TRUE(stores_.volume_calls().empty());
  EXPECT_EQ(listener_.emits().back(),
            (Emitted{"done",
                     "Scan complete! 2 results from 1 keywords (1 seed + 0 from competitors) x 1 "
                     "languages.",
                     1.0f}));
  auto ranks = db().get_rank_history("a1", "en", "App Store");
  ASSERT_TRUE(ranks.has_value());
  EXPECT_EQ(ranks->size(), 1u);
  auto row = scan_row(outcome->scan_id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, "done");
  // It ended as a finished scan ("Scan complete!"), so it is not marked as stopped.
  EXPECT_FALSE(row->stopped);
}

TEST_F(Step5, TheRealGooglePlayEstimateWaitsThroughTheRunsSeams) {
  // No estimator in the table: the real one runs over the scripted suggestions.
  std::vector<std::string> asked;
  std::mutex asked_mutex;
  ScanRequest r = custom_request({"habit tracker"}, {"en"});
  r.store = "Google Play";
  auto outcome = run_scan(r, [&](StoreReaders& readers) {
    readers.estimate_gp_volume = nullptr;
    readers.google_play_suggestions =
        [&](std::string_view term,
            std::string_view language) -> std::expected<std::vector<std::string>, std::string> {
      EXPECT_EQ(language, "en");
      std::lock_guard lock(asked_mutex);
      asked.emplace_back(term);
      if (term == "ha") return std::vector<std::string>{"hats", "habit tracker", "halloween"};
      if (term == "hab") return std::vector<std::string>{"habit tracker", "habit planner"};
      return std::unexpected("Google Play suggestions request failed: refused");
    };
  });
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_THAT(asked, ElementsAre("ha", "hab", "habi", "habit tracker"));
  ASSERT_EQ(outcome->results.size(), 1u);
  EXPECT_EQ(outcome->results[0].volume_score, 100.0);
  // 50 ms first (the low end of its range with this random source), then 200 ms after each
  // of the four requests; nothing slept for real.
  auto sleeps = sleeper_.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), runtime::Duration(50ms)), 1);
  EXPECT_GE(std::count(sleeps.begin(), sleeps.end(), runtime::Duration(200ms)), 4);
}

}  // namespace
}  // namespace kavrel::scan_engine::testing
