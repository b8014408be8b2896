// Competitor details, keyword extraction and review pain points, step by step with scripted
// detail readers and a fake AI endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "scan_test_support.h"
#include "settings/settings.h"
#include "support/fake_ai_server.h"
#include "support/temp_dir.h"

namespace kavrel::scan_engine {
namespace {

using test::Emitted;
using test::FakeAiServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ScanTest;

// The author is fixed because no test looks at it; text and rating are the only parts that matter
// here.
gp_http::StoreReview review(std::string text, std::uint8_t rating) {
  return gp_http::StoreReview{std::move(text), std::string("someone"), rating};
}

// Detail pages and review pages by app id; records every fetch.
struct FakeDetails {
  // An id without an entry makes the detail reader fail, so a test scripts a failed lookup by
  // leaving the app out.
  std::map<std::string, gp_http::AppDetail> gp, as;
  // A missing entry here is a failed page, not an empty one. A test that wants a successful page
  // without reviews must store an empty vector.
  std::map<std::string, std::vector<gp_http::StoreReview>> low, newest;
  // Kept in call order, failed fetches included, so a test can check the exact sequence.
  std::vector<std::string> fetched;  // "GP:id", "AS:id", "low:id", "new:id"
  // Held by each reader for its whole call. The tests read and clear the list without it, which is
  // fine only while no run is in progress.
  std::mutex mutex;

  // Replaces three readers and leaves the others in the table as they were. The lambdas keep a
  // pointer to this object, so it must outlive every run that uses the table.
  void install(StoreReaders& r) {
    r.fetch_gp_app_detail = [this](std::string_view id, std::string_view) {
      std::lock_guard lock(mutex);
      fetched.push_back("GP:" + std::string(id));
      auto it = gp.find(std::string(id));
      if (it == gp.end())
        return std::expected<gp_http::AppDetail, std::string>(
            std::unexpected("App not found: " + std::string(id)));
      return std::expected<gp_http::AppDetail, std::string>(it->second);
    };
    r.fetch_gp_reviews = [this](std::string_view id, std::string_view, std::uint8_t sort,
                                std::uint32_t count) {
      std::lock_guard lock(mutex);
      EXPECT_EQ(count, 40u);
      // Recorded before the lookup, so a page that then fails still shows up. A sort value of 3
      // selects the low-rating pages and any other value the newest ones.
      fetched.push_back((sort == 3 ? "low:" : "new:") + std::string(id));
      auto& pages = sort == 3 ? low : newest;
      auto it = pages.find(std::string(id));
      if (it == pages.end())
        return std::expected<std::vector<gp_http::StoreReview>, std::string>(
            std::unexpected("Google Play rate limit (429)"));
      return std::expected<std::vector<gp_http::StoreReview>, std::string>(it->second);
    };
    r.fetch_app_store_detail = [this](std::string_view id, std::string_view) {
      std::lock_guard lock(mutex);
      fetched.push_back("AS:" + std::string(id));
      auto it = as.find(std::string(id));
      if (it == as.end())
        return std::expected<gp_http::AppDetail, std::string>(
            std::unexpected("No app found for ID " + std::string(id)));
      return std::expected<gp_http::AppDetail, std::string>(it->second);
    };
  }
};

// Reviews given here arrive with the detail page itself. App Store apps get theirs this way, as no
// separate review reader is installed for them; Google Play apps can have both sources.
gp_http::AppDetail detail(std::string id, std::string title, std::string description,
                          std::string_view store, std::vector<gp_http::StoreReview> reviews = {}) {
  return gp_http::AppDetail{{},
                            std::move(id),
                            std::move(title),
                            std::move(description),
                            std::string(store),
                            std::move(reviews)};
}

// Runs whole scans of one keyword over a fixed set of three competitors. Each test fills
// `details_` and queues the AI answers before it starts the run, then compares the messages, the
// recorded fetches and the database rows.
class Steps34 : public ScanTest {
 protected:
  Steps34() {
    // One keyword; each store finds two apps.
    stores_.answer("Google Play", "habit",
                   {{"Habit Pro", "habit.pro"}, {"Daily Habit", "habit.daily"}});
    // One app here and two on Google Play make three competitors in all, which is the total the
    // tests pass to at().
    stores_.answer("App Store", "habit", {{"Habit Pro", "111"}});
  }

  ScanResult run_with_details(ScanRequest request) { return run_with_details(request, listener_); }
  ScanResult run_with_details(ScanRequest request, test::RecordingScanListener& listener) {
    ScanSeams s = seams();
    // Must come after seams() has filled the table and before the scan starts, so that these
    // readers are the ones the scan uses.
    details_.install(s.readers);
    return run_full_scan(request, db(), listener, s);
  }

  ScanRequest request_with_ai() {
    ScanRequest r = custom_request({"habit"});
    r.ai_config = ai::AIConfig{ai_.base_url(), std::string("sk-test"), "test-model"};
    return r;
  }

  // The messages from the start of step 3 up to the end of step 4 (step 5 follows).
  std::vector<Emitted> steps34() { return steps34(listener_); }
  // Takes the listener as a parameter so that a test with two runs can look at the second one
  // alone. The opening message of step 3 is included, the one that ends the range is not.
  static std::vector<Emitted> steps34(const test::RecordingScanListener& listener) {
    std::vector<Emitted> out;
    bool in = false;
    for (const auto& e : listener.emits()) {
      // The step name alone is not enough to mark the start, because the message that closes the
      // detail loop is also sent as "step3".
      if (e.step == "step3" && e.message.starts_with("Step 3/5")) in = true;
      // The run's error total and its last message follow step 4.
      if (e.step == "step5" || e.step == "done") break;
      if (in) out.push_back(e);
    }
    return out;
  }

  test::TempHome home_;
  FakeAiServer ai_;
  FakeDetails details_;
};

// Progress of the detail loop, where k counts the apps already handled: with three apps the
// messages carry 0.48, 0.52 and 0.56, and 0.60 is left for the closing message. The max avoids a
// division by zero when there are no apps.
float at(std::size_t k, std::size_t total) {
  return 0.48f +
         0.12f * (static_cast<float>(k) / static_cast<float>(std::max<std::size_t>(total, 1)));
}

TEST_F(Steps34, ReadsDetailsMergesReviewsExtractsAndSummarises) {
  // "Crashes" plus 90 letters is 97 characters, so the "!" added below is the 98th and lies beyond
  // the 80 characters that are compared.
  const std::string long_text(90, 'x');
  details_.gp["habit.pro"] = detail("habit.pro", "Habit Pro", "Track habits daily", kGooglePlay);
  details_.low["habit.pro"] = {review("Crashes" + long_text, 1), review("Too many ads", 3)};
  // The first shares its first 80 characters with a low-rated review; the last two repeat
  // each other and both stay.
  details_.newest["habit.pro"] = {review("Crashes" + long_text + "!", 1), review("Love it", 5),
                                  review("Love it", 5)};
  details_.gp["habit.daily"] = detail("habit.daily", "Daily Habit", "", kGooglePlay);
  // No newest page is set for this app, so that fetch fails. The low-rated review must still be
  // used, and no error may be emitted for the failed page.
  details_.low["habit.daily"] = {review("Slow sync", 2)};
  details_.as["111"] = detail("111", "Habit Pro iOS", "Habits on iPhone", kAppStore,
                              {review("No widget", 2), review("Great", 5)});

  // Replies are used in the order they are queued: the keyword extraction takes the first, the
  // review summary the second. Of these four keywords "HABIT" repeats the seed, which leaves the 3
  // reported; "Streaks" then falls away as a case repeat, which leaves 2 to search. With the seed
  // that is 3 keywords in 2 stores, hence 6 results.
  ai_.push_content(R"(["streaks", "Streaks", "HABIT", "mood tracker"])");
  ai_.push_content(R"([{"label":"Crashes","description":"The app crashes","severity":"high",)"
                   R"("keywords":["stable habit app"],"source_apps":["Habit Pro"]}])");

  auto outcome = run_with_details(request_with_ai());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  const std::int64_t id = listener_scan_id();

  EXPECT_THAT(details_.fetched,
              ElementsAre("GP:habit.pro", "low:habit.pro", "new:habit.pro", "GP:habit.daily",
                          "low:habit.daily", "new:habit.daily", "AS:111"));
  std::vector<Emitted> want = {
      {"step3", "Step 3/5: Extracting keywords from competitors...", 0.48f},
      {"detail_scrape", "Fetching GP app 1/2: habit.pro", at(0, 3)},
      {"detail_scrape", "Fetching GP app 2/2: habit.daily", at(1, 3)},
      {"detail_scrape", "Fetching AS app 1/1: 111", at(2, 3)},
      {"step3", "Scraped 2 competitor detail pages.", 0.60f},
      {"ai_extract", "AI extracting keywords from competitors...", 0.62f},
      {"ai_extract", "3 new keywords from competitors", 0.64f},
      {"step4", "Step 4/5: Analyzing competitor reviews...", 0.66f},
      {"ai_reviews", "Analyzing 4 reviews from 3 apps...", 0.68f},
      {"ai_reviews", "1 pain points found.", 0.70f},
  };
  // Apps are numbered per store while the progress runs on across both, so App Store app 1/1 is
  // the third step of three. The 4 reviews are those rated 3 or lower: two of habit.pro, one of
  // habit.daily and one of 111.
  EXPECT_EQ(steps34(), want);
  // The extraction drops what repeats a seed; the scan then drops case repeats of its own.
  // Step 5 searches the two new keywords in both stores.
  EXPECT_EQ(
      listener_.messages().back(),
      "Scan complete! 6 results from 3 keywords (1 seed + 2 from competitors) x 1 languages.");

  // Waits: 300 ms before the second Google Play app, 200 ms before each review page.
  std::size_t waits_300 = 0, waits_200 = 0;
  for (auto d : sleeper_.sleeps()) {
    waits_300 += d == std::chrono::milliseconds(300);
    waits_200 += d == std::chrono::milliseconds(200);
  }
  EXPECT_EQ(waits_300, 1u);
  // Two pages for each of the two Google Play apps make four waits. It is a lower bound, so other
  // waits of the same length elsewhere in the run do not matter.
  EXPECT_GE(waits_200, 4u);

  // Low-star reviews of this scan: merged Google Play pages plus the App Store feed.
  auto low = db().get_all_low_star_reviews(static_cast<std::uint64_t>(id));
  ASSERT_TRUE(low.has_value());
  // A multiset ignores the row order but still shows a review stored twice. Of the two
  // near-identical "Crashes" reviews the one from the low-rating page is kept, without the "!".
  std::multiset<std::string> texts;
  for (const auto& r : *low) texts.insert(r.app_id + ":" + r.review_text);
  EXPECT_EQ(texts,
            (std::multiset<std::string>{"habit.pro:Crashes" + long_text, "habit.pro:Too many ads",
                                        "habit.daily:Slow sync", "111:No widget"}));

  // The prompt of the summary names the apps by their titles and lists ratings.
  auto calls = ai_.chat_calls();
  // Step 5 adds no request, because a single language needs no translation.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0].user(), HasSubstr("Track habits daily"));
  EXPECT_THAT(calls[1].user(), HasSubstr("## Habit Pro\n[1/5] Crashes"));
  EXPECT_THAT(calls[1].user(), HasSubstr("[3/5] Too many ads"));
  EXPECT_THAT(calls[1].user(), HasSubstr("## Daily Habit\n[2/5] Slow sync"));

  auto stored = db().get_review_insights(static_cast<std::uint64_t>(id));
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front().label, "Crashes");
  auto heard = listener_.insights();
  // The listener is told once, with the whole list, so the outer vector counts the reports and the
  // inner one holds the pain points.
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_EQ(heard[0].size(), 1u);
  EXPECT_EQ(heard[0][0].keywords, std::vector<std::string>{"stable habit app"});

  auto apps = db().get_competitor_apps(static_cast<std::uint64_t>(id));
  ASSERT_TRUE(apps.has_value());
  // Step 5 adds the apps found for the new keywords to the same table, so the rows are picked by
  // id.
  for (const auto& app : *apps) {
    if (app.app_id == "habit.pro") {
      EXPECT_EQ(app.description, "Track habits daily");
    }
    if (app.app_id == "habit.daily") {
      EXPECT_EQ(app.description, "");
    }
  }
}

TEST_F(Steps34, FreshCompetitorsAreSkippedEvenWithZeroCacheDays) {
  // 0 days reads as 1: a description stored a moment ago is still fresh.
  std::filesystem::create_directories(settings::app_data_dir());
  // The temporary stream is closed at the end of this statement, so the settings are on disk
  // before the scan reads them. The directory has to exist first, as opening the file does not
  // create it.
  std::ofstream(settings::app_data_dir() / "settings.json") << R"({"competitorCacheDays": 0})";
  details_.gp["habit.pro"] = detail("habit.pro", "Habit Pro", "Track habits", kGooglePlay);
  details_.low["habit.pro"] = {review("Bad", 1)};
  details_.gp["habit.daily"] = detail("habit.daily", "Daily Habit", "Daily", kGooglePlay);
  details_.as["111"] = detail("111", "Habit Pro", "iOS", kAppStore);
  // An empty list is a valid answer to both AI requests: no new keywords and no pain points.
  ai_.set_fallback(FakeAiServer::completion("[]"));
  ASSERT_TRUE(run_with_details(request_with_ai()).has_value());
  // Three fetches for each Google Play app (detail and two review pages) and one for the App Store
  // app.
  ASSERT_EQ(details_.fetched.size(), 7u);

  details_.fetched.clear();
  // The fake endpoint counts over both runs, so the second one is measured against this value.
  const std::size_t ai_calls = ai_.chat_count();
  // A listener of its own keeps the messages of the first run out of the comparison.
  test::RecordingScanListener listener;
  auto second = run_with_details(request_with_ai(), listener);
  ASSERT_TRUE(second.has_value()) << second.error();
  // A fresh app skips its review pages as well as its detail page.
  EXPECT_TRUE(details_.fetched.empty());
  EXPECT_EQ(ai_.chat_count(), ai_calls);
  std::vector<Emitted> want = {
      {"step3", "Step 3/5: Extracting keywords from competitors...", 0.48f},
      {"detail_scrape", "GP app 1/2: habit.pro (cached)", at(0, 3)},
      {"detail_scrape", "GP app 2/2: habit.daily (cached)", at(1, 3)},
      {"detail_scrape", "AS app 1/1: 111 (cached)", at(2, 3)},
      {"step3", "Scraped 0 competitor detail pages.", 0.60f},
      {"step4", "Step 4/5: Analyzing competitor reviews...", 0.66f},
      {"step4", "No reviews to analyze.", 0.70f},
  };
  // With nothing fetched there is no text to extract from, so the "ai_extract" messages are
  // missing. The review stored by the first run is not analysed again.
  EXPECT_EQ(steps34(listener), want);
  // When there are no reviews the listener is not called at all, unlike an analysis that finds
  // nothing, which reports an empty list.
  EXPECT_TRUE(listener.insights().empty());
}

TEST_F(Steps34, FailuresAreCountedAndTheScanGoesOn) {
  // habit.pro's detail fails (counted, nothing emitted); habit.daily's review pages fail
  // (not counted); both AI calls fail (each counted).
  details_.gp["habit.daily"] =
      detail("habit.daily", "Daily Habit", "Daily", kGooglePlay, {review("Meh", 2)});
  // The empty description adds nothing to the extraction, which still runs on the text of
  // habit.daily. The review is what this app contributes to step 4.
  details_.as["111"] = detail("111", "Habit Pro", "", kAppStore, {review("Bad", 1)});
  ai_.set_fallback(FakeAiServer::error(400, "nope"));

  auto outcome = run_with_details(request_with_ai());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  auto got = steps34();
  // The checks below go by position, so a different count has to end the test here.
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[1], (Emitted{"detail_scrape", "Fetching GP app 1/2: habit.pro", at(0, 3)}));
  EXPECT_EQ(got[2], (Emitted{"detail_scrape", "Fetching GP app 2/2: habit.daily", at(1, 3)}));
  EXPECT_EQ(got[4], (Emitted{"step3", "Scraped 1 competitor detail pages.", 0.60f}));
  EXPECT_EQ(got[5].step, "ai_extract");
  EXPECT_EQ(got[6].step, "error");
  // The rest of the message comes from the failed request, so only its start is compared, and the
  // progress is checked separately.
  EXPECT_THAT(got[6].message, HasSubstr("AI extraction failed: "));
  EXPECT_FLOAT_EQ(got[6].progress, 0.64f);
  EXPECT_EQ(got[7], (Emitted{"step4", "Step 4/5: Analyzing competitor reviews...", 0.66f}));
  EXPECT_EQ(got[8].step, "ai_reviews");
  // The review analysis failure ends step 4; the error total comes just before the end.
  EXPECT_THAT(got[9].message, HasSubstr("Review analysis failed: "));
  EXPECT_FLOAT_EQ(got[9].progress, 0.70f);
  auto all = listener_.emits();
  // The last message is the run's own ending, so the total is the one before it. The 3 are the
  // detail of habit.pro and the two AI calls; the failed review pages of habit.daily add nothing.
  EXPECT_EQ(all[all.size() - 2],
            (Emitted{"error",
                     "3 errors (1 store lookup failed, keyword extraction from competitors "
                     "failed, review analysis failed)",
                     0.99f}));
  EXPECT_TRUE(listener_.insights().empty());
  // The detail's own reviews stay when both review pages fail.
  auto low = db().get_all_low_star_reviews(static_cast<std::uint64_t>(listener_scan_id()));
  ASSERT_TRUE(low.has_value());
  // "Meh" from the Google Play detail and "Bad" from the App Store one.
  EXPECT_EQ(low->size(), 2u);
}

TEST_F(Steps34, EmptyInsightListIsStillReported) {
  // The only app with a detail page has no description, so no extraction is requested and the
  // single queued reply goes to the review summary.
  details_.as["111"] = detail("111", "Habit Pro", "", kAppStore, {review("Bad", 1)});
  ai_.push_content("[]");
  ASSERT_TRUE(run_with_details(request_with_ai()).has_value());
  auto got = steps34();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), (Emitted{"ai_reviews", "0 pain points found.", 0.70f}));
  auto heard = listener_.insights();
  // One report that holds an empty list, which is not the same as no report.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].empty());
  // The block is headed by the app's title from the search results.
  EXPECT_THAT(ai_.chat_calls().back().user(), HasSubstr("## Habit Pro\n[1/5] Bad"));
}

TEST_F(Steps34, StopDuringTheDetailLoopEndsAfterStepThree) {
  details_.gp["habit.pro"] = detail("habit.pro", "Habit Pro", "Track", kGooglePlay);
  details_.low["habit.pro"] = {review("Bad", 1)};
  // The stop arrives with the message, before the first fetch of that app.
  listener_.cancel_after_message("Fetching GP app 1/2: habit.pro");
  auto outcome = run_with_details(request_with_ai());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // The app in hand is finished, review pages included; the stop takes effect before the next one.
  EXPECT_THAT(details_.fetched, ElementsAre("GP:habit.pro", "low:habit.pro", "new:habit.pro"));
  // Collected with a filter of its own because steps34() ends at a "done" message and would hide
  // one. This list must show that neither step 4, an AI step nor "done" was emitted after the
  // stop.
  std::vector<std::string> tail;
  for (const auto& e : listener_.emits())
    if (e.step == "step3" || e.step == "detail_scrape" || e.step.starts_with("step4") ||
        e.step.starts_with("ai_") || e.step == "done")
      tail.push_back(e.message);
  EXPECT_THAT(tail,
              ElementsAre("Step 3/5: Extracting keywords from competitors...",
                          "Fetching GP app 1/2: habit.pro", "Scraped 1 competitor detail pages."));
  EXPECT_EQ(ai_.chat_count(), 0u);
  auto row = scan_row(outcome->scan_id);
  ASSERT_TRUE(row.has_value());
  // The stored scan is closed as "done" even though the listener got no such message.
  EXPECT_EQ(row->status, "done");
}

}  // namespace
}  // namespace kavrel::scan_engine
