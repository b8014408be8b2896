// cmd_get_keyword_gaps with a real database, the settings file of a temporary home, a keychain
// and the fake AI server: the map scan chosen by language, the map built once with the golden
// prompt, the three stages of rows with their addresses, the store of the listing, replies the
// model fences or leaves open, a failing model, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "commands_competitors/competitor_env.h"
#include "db/keyword_results.h"
#include "logging/capture.h"
#include "platform/keychain.h"
#include "platform/memory_keychain.h"
#include "settings/settings.h"
#include "store_credentials/store_credentials.h"
#include "support/fake_ai_server.h"
#include "support/fixtures.h"
#include "support/isolated_keychain.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CompetitorTest;

// The fixed opening of the user message. One section for each competitor follows it, a "## name"
// line, the description and a blank line, and the test compares the whole message, so a changed
// blank line fails it.
constexpr std::string_view kUserStart =
    "Extract ASO keywords from these competitor app listings:\n\n";
// The names list of the golden prompt (tests/fixtures/ai_listing_ops).
constexpr std::string_view kGoldenNames = R"(["Fit Tracker","Calorie Pal","Fit Tracker"])";

// The golden system prompt with another names list in place of its own.
std::string golden_prompt(std::string_view names) {
  // The text comes from the fixture file, so only the names differ between the prompts the tests
  // expect, and a rewording of the prompt is made in that one file.
  std::string prompt =
      test::read_file(test::test_fixture("ai_listing_ops/extract_keyword_map_system.txt"));
  const auto at = prompt.find(kGoldenNames);
  EXPECT_NE(at, std::string::npos);
  // std::string::replace throws std::out_of_range when it starts at npos. With the guard, a
  // fixture that lost its names list shows up as the failed expectation above, not as an
  // exception.
  if (at != std::string::npos) prompt.replace(at, kGoldenNames.size(), names);
  return prompt;
}

// Builds an English result row with the same text as English and translated keyword. Addresses can
// be absent on two levels: nullopt for `urls` means the row has no address list at all, while a
// nullopt inside the list leaves out the address of the title at the same index.
db::KeywordResult result(std::string keyword, std::string store, std::uint8_t score,
                         std::vector<std::string> titles,
                         std::optional<std::vector<std::optional<std::string>>> urls) {
  db::KeywordResult r;
  r.language = "en";
  // Copied here and moved from on the next line. Swapping the two lines would leave the English
  // keyword with a moved-from string.
  r.english_keyword = keyword;
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  r.score_label = "High";
  r.top_app_titles = std::move(titles);
  r.top_app_urls = std::move(urls);
  r.store = std::move(store);
  return r;
}

// One project spread over three scans, with the data apart on purpose: the keyword results sit in
// the older scan and the competitors in the map scan. The expected rows therefore show that
// results are taken from the project as a whole, while names, descriptions and addresses come from
// the scan chosen by language.
class KeywordGaps : public CompetitorTest {
 protected:
  // gtest calls SetUp once the members are built, so the temporary home and the in-memory keychain
  // are already in place when the settings and the key are written.
  void SetUp() override {
    CompetitorTest::SetUp();
    // The raw strings end and begin with the quotes around the address, so the file reads
    // {"apiBaseUrl":"<address>","modelName":"gap-model"}.
    write_settings(R"({"apiBaseUrl":")" + ai_.base_url() + R"(","modelName":"gap-model"})");
    ASSERT_TRUE(store_credentials::save_api_key("sk-gap"));

    // Scans of the project, oldest first. The newest names its language in capitals and does
    // not count; the one before it covers "en" after a blank.
    older_scan_ = new_scan({"en"});
    // "en" stands second in the list, after "de", so the scan is found only if every language of a
    // scan is looked at and blanks around it are ignored.
    map_scan_ = new_scan({"de", " en"});
    // As the newest scan it would be chosen if the languages were compared without regard to case.
    // It holds no competitors, so the model would then not be asked and the first test would fail.
    capitals_scan_ = new_scan({"EN"});

    db::CompetitorApp fit =
        stub("1", "Fit Tracker", "App Store", "https://apps.apple.com/us/app/id1");
    fit.description = "Track runs";
    // Planted without an address, so where a row shows "" for this name, the empty text must come
    // from the result itself and not from a lookup.
    db::CompetitorApp calories = stub("2", "Calorie Pal", "App Store");
    calories.description = "Count calories";
    // Has an address but no description: it must stay out of the prompt and still supply the
    // address for its name in the "Yoga" row.
    db::CompetitorApp undescribed =
        stub("4", "No Desc", "App Store", "https://apps.apple.com/us/app/id4");
    // Belongs to the other store, yet the App Store listing's "Pilates" row shows its address: the
    // lookup by name covers the competitors of both stores, unlike the choice of what is sent to
    // the model.
    db::CompetitorApp play = stub("gp.only", "GP Only", "Google Play",
                                  "https://play.google.com/store/apps/details?id=gp.only");
    play.description = "Play only";
    // Same name in lower case on the other store: the address map keeps "Fit Tracker"'s.
    db::CompetitorApp lower =
        stub("fit.lower", "fit tracker", "Google Play", "https://gp.test/fit");
    lower.description = "Lower";
    for (const auto& app : {fit, calories, undescribed, play, lower}) plant(map_scan_, app);
    // A competitor of another scan is not sent.
    db::CompetitorApp elsewhere = stub("9", "Elsewhere", "App Store");
    elsewhere.description = "Other scan";
    plant(older_scan_, elsewhere);

    // Titles and addresses pair up by index and cover each case. "Fit Tracker" keeps the address
    // of the result over the planted one, "Other App" has none anywhere and gets null, "No Desc"
    // gets the planted one, and the "" of "Calorie Pal" counts as present and is answered as it
    // is.
    save(older_scan_,
         result("Yoga", "App Store", 80, {"Fit Tracker", "Other App", "No Desc", "Calorie Pal"},
                std::vector<std::optional<std::string>>{"https://x.test/fit", std::nullopt,
                                                        std::nullopt, ""}));
    // No address list at all, so both names are looked up: "GP Only" is found among the
    // competitors, "Nobody" is not and gets null.
    save(older_scan_, result("Pilates", "App Store", 60, {"GP Only", "Nobody"}, std::nullopt));
    // The highest score of the three, but for the other store: it must not show up for the App
    // Store listing, and it is the first row of the Google Play one.
    save(older_scan_, result("Google Only", "Google Play", 90, {"GP Only"}, std::nullopt));

    db::StoreListing listing;
    listing.project_id = project_;
    // Listings spell the store "app_store", results and competitors "App Store". The command has
    // to translate between the two, or no row would match.
    listing.store = "app_store";
    listing.language = "en";
    // Each target meets another stage. "Yoga" marks a row from the results as the user's, "calorie
    // COUNTER" matches the map's keyword in another case, and "Home Workout" is found in neither
    // and becomes a row of its own.
    listing.target_keywords = R"(["Yoga","Home Workout","calorie COUNTER"])";
    listing_ = create(listing);
  }

  void write_settings(const std::string& text) {
    const auto dir = settings::app_data_dir();
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a command can read it.
    std::ofstream(dir / settings::kSettingsFileName) << text;
  }
  // A failed ASSERT returns from this helper alone. The test is marked as failed but runs on, so
  // later failures may merely follow from this one.
  void save(std::uint64_t scan, const db::KeywordResult& r) {
    auto saved = db().save_keyword_result(scan, r);
    ASSERT_TRUE(saved) << saved.error().message;
  }
  // ASSERT macros need a function that returns void, hence the EXPECT and the 0 handed back when
  // the listing could not be created.
  std::uint64_t create(const db::StoreListing& listing) {
    auto created = db().create_listing(listing);
    EXPECT_TRUE(created) << created.error().message;
    return created ? created->id : 0;
  }
  // Runs the command by its name with JSON arguments, as text. The answer is compared as text too,
  // so the order of rows and of keys within a row is part of what the tests fix.
  Answer gaps(std::uint64_t listing) {
    return env_.call("cmd_get_keyword_gaps", R"({"listingId":)" + std::to_string(listing) + "}");
  }

  // Members are destroyed in reverse order. `use_keychain_` must stay below `keychain_`, which it
  // refers to, so that the default keychain is put back before the object behind it is gone.
  test::TempHome home_;
  platform::MemoryKeychain keychain_;
  platform::ScopedDefaultKeychain use_keychain_{keychain_};
  test::NoProxyEnv no_proxy_;
  test::FakeAiServer ai_;
  logging::CaptureGuard logs_;
  std::uint64_t older_scan_ = 0;
  std::uint64_t map_scan_ = 0;
  std::uint64_t capitals_scan_ = 0;
  std::uint64_t listing_ = 0;
};

// The rows that come from the project's own results (the same in most tests).
const std::string kOwnRows =
    R"({"keyword":"Yoga","competitors":[)"
    R"({"name":"Fit Tracker","url":"https://x.test/fit"},)"
    R"({"name":"Other App","url":null},)"
    R"({"name":"No Desc","url":"https://apps.apple.com/us/app/id4"},)"
    R"({"name":"Calorie Pal","url":""}],"is_yours":true},)"
    R"({"keyword":"Pilates","competitors":[)"
    R"({"name":"GP Only","url":"https://play.google.com/store/apps/details?id=gp.only"},)"
    R"({"name":"Nobody","url":null}],"is_yours":false})";

TEST_F(KeywordGaps, BuildsTheMapOnceAndAssemblesTheThreeStages) {
  // Of the three entries one is left. "yoga" is already a row from the results, whatever its case,
  // and "run log" names just "Strava", which is not among the competitors sent.
  ai_.push_content(
      "```json\n"
      R"([{"keyword": "yoga", "competitors": ["fit tracker"]},)"
      R"( {"keyword": "calorie counter", "competitors": ["Calorie Pal", "Fit Tracker"]},)"
      R"( {"keyword": "run log", "competitors": ["Strava"]}])"
      "\n```");
  // The rows come in stages: the results, the map's keywords, then the targets still without a
  // row. Names from the map have a null address even where the scan knows one, as for "Fit
  // Tracker". The map's spelling "calorie counter" is kept, and the target in other case adds no
  // second row.
  const Answer expected{
      true, "[" + kOwnRows +
                R"(,{"keyword":"calorie counter","competitors":[)"
                R"({"name":"Calorie Pal","url":null},{"name":"Fit Tracker","url":null}],)"
                R"("is_yours":true},)"
                R"({"keyword":"Home Workout","competitors":[],"is_yours":true}])"};
  EXPECT_EQ(gaps(listing_), expected);

  const auto calls = ai_.chat_calls();
  // Checked with ASSERT since the lines below index calls[0].
  ASSERT_EQ(calls.size(), 1u);
  // The described App Store competitors of the map scan, by name.
  EXPECT_EQ(calls[0].system(), golden_prompt(R"(["Calorie Pal","Fit Tracker"])"));
  // "Calorie Pal" comes first although it was planted second: the sections go by name, in the same
  // order as the names list of the system prompt.
  EXPECT_EQ(
      calls[0].user(),
      std::string(kUserStart) + "## Calorie Pal\nCount calories\n\n## Fit Tracker\nTrack runs\n\n");
  EXPECT_EQ(calls[0].body["model"], "gap-model");
  EXPECT_EQ(calls[0].body["temperature"], 0.3);
  EXPECT_FALSE(calls[0].body.contains("max_tokens"));
  EXPECT_EQ(calls[0].authorization(), "Bearer sk-gap");

  // The map is stored under the scan, the store and the language. The two checks after it show
  // that neither the newer scan nor the older one was taken.
  EXPECT_TRUE(db().has_competitor_keywords(map_scan_, "App Store", "en"));
  EXPECT_FALSE(db().has_competitor_keywords(capitals_scan_, "App Store", "en"));
  EXPECT_FALSE(db().has_competitor_keywords(older_scan_, "App Store", "en"));
  auto info = logs_.events_of("kavrel::commands");
  EXPECT_TRUE(std::any_of(info.begin(), info.end(), [](const auto& e) {
    return e.message == "Saved competitor keyword map";
  }));

  // The map is there now: no second request, the same rows.
  EXPECT_EQ(gaps(listing_), expected);
  // Still one after two calls: the second answer was built from the stored map.
  EXPECT_EQ(ai_.chat_count(), 1u);
}

// The listing is answered from the results and its targets when the map has nothing to be made
// from; that is no failure.
TEST_F(KeywordGaps, WithoutDescribedCompetitorsOfTheStoreNoRequestIsMade) {
  // A project whose map scan has a described Google Play competitor and an App Store one
  // without a description: an App Store listing has nothing to send.
  auto other = db().create_project("Other", "");
  ASSERT_TRUE(other);
  const auto other_project = static_cast<std::uint64_t>(*other);
  auto created_scan = db().create_scan("idea", {"en"}, other_project);
  ASSERT_TRUE(created_scan);
  const auto scan = static_cast<std::uint64_t>(*created_scan);
  db::CompetitorApp play = stub("gp.only", "GP Only", "Google Play");
  play.description = "Play only";
  ASSERT_TRUE(db().save_competitor_app(scan, play, other_project));
  ASSERT_TRUE(db().save_competitor_app(scan, stub("5", "Bare", "App Store"), other_project));
  // Gives the answer a row from the results, so the test can tell "no map" from "no answer".
  // "Bare" was planted without an address, so its lookup ends in null.
  save(scan, result("Walk", "App Store", 40, {"Bare"}, std::nullopt));
  db::StoreListing listing;
  listing.project_id = other_project;
  listing.store = "app_store";
  listing.language = "en";
  listing.target_keywords = R"(["Stretch"])";

  EXPECT_EQ(gaps(create(listing)),
            (Answer{true, R"([{"keyword":"Walk","competitors":[{"name":"Bare","url":null}],)"
                          R"("is_yours":false},)"
                          R"({"keyword":"Stretch","competitors":[],"is_yours":true}])"}));
  EXPECT_EQ(ai_.chat_count(), 0u);
}

TEST_F(KeywordGaps, TargetKeywordsThatAreNotATextArrayCountAsNone) {
  // An empty map is not stored, so each of the five listings asks the model again. A fallback
  // serves them all, where a queued reply would be used up by the first.
  ai_.set_fallback(test::FakeAiServer::completion("[]"));
  // Empty text, text that is no JSON, an object, an array with a number in it, and a valid array
  // with text after it. The last two contain "Yoga" and still must not mark its row: the list
  // counts as a whole or not at all.
  for (std::string_view targets :
       {"", "not json", R"({"a":1})", R"(["Yoga", 3])", "[\"Yoga\"] x"}) {
    db::StoreListing listing;
    listing.project_id = project_;
    listing.store = "app_store";
    listing.language = "en";
    listing.target_keywords = std::string(targets);
    const Answer answer = gaps(create(listing));
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_THAT(answer.text, ::testing::StartsWith(R"([{"keyword":"Yoga","competitors":[)"));
    EXPECT_THAT(answer.text, ::testing::HasSubstr(R"("is_yours":false},{"keyword":"Pilates")"))
        << targets;
    // Rows made from leftover targets carry is_yours true and come last, so an answer that ends in
    // false has none of them.
    EXPECT_THAT(answer.text, ::testing::EndsWith(R"("is_yours":false}])")) << targets;
  }
}

TEST_F(KeywordGaps, TheListingsStoreDecidesEveryLookup) {
  // The reply names the competitors in another order, and one in another case, than they were
  // sent. Both are accepted, and the row keeps the model's spelling "FIT TRACKER".
  ai_.push_content(R"([{"keyword": "translate", "competitors": ["GP Only", "FIT TRACKER"]}])");
  db::StoreListing listing;
  listing.project_id = project_;
  listing.store = "google_play";
  listing.language = "en";
  // Target keywords are left unset, so each expected row has is_yours false.
  const auto play_listing = create(listing);

  EXPECT_EQ(
      gaps(play_listing),
      (Answer{
          true,
          R"([{"keyword":"Google Only","competitors":[)"
          R"({"name":"GP Only","url":"https://play.google.com/store/apps/details?id=gp.only"}],)"
          R"("is_yours":false},)"
          // The names in the order the database joins them.
          R"({"keyword":"translate","competitors":[)"
          R"({"name":"FIT TRACKER","url":null},{"name":"GP Only","url":null}],)"
          R"("is_yours":false}])"}));
  const auto calls = ai_.chat_calls();
  ASSERT_EQ(calls.size(), 1u);
  // The names are in byte order: "G" (0x47) sorts before "f" (0x66). An order that ignores case
  // would put "fit tracker" first.
  EXPECT_EQ(calls[0].system(), golden_prompt(R"(["GP Only","fit tracker"])"));
  EXPECT_TRUE(db().has_competitor_keywords(map_scan_, "Google Play", "en"));
  // Same scan, other store: a map built for Google Play must not keep the App Store's from being
  // built later.
  EXPECT_FALSE(db().has_competitor_keywords(map_scan_, "App Store", "en"));
}

TEST_F(KeywordGaps, AnOpenFenceFallsBackToAPlainListNamingEveryCompetitor) {
  // Without a closing fence the text is read line by line. The fence line itself gives no keyword,
  // and as a plain list names no competitors, each keyword gets all those that were sent.
  ai_.push_content("```json\nhome workout\nstep counter");
  EXPECT_EQ(
      gaps(listing_),
      (Answer{true, "[" + kOwnRows +
                        R"(,{"keyword":"home workout","competitors":[)"
                        R"({"name":"Calorie Pal","url":null},{"name":"Fit Tracker","url":null}],)"
                        R"("is_yours":true},)"
                        R"({"keyword":"step counter","competitors":[)"
                        R"({"name":"Calorie Pal","url":null},{"name":"Fit Tracker","url":null}],)"
                        R"("is_yours":false},)"
                        R"({"keyword":"calorie COUNTER","competitors":[],"is_yours":true}])"}));
}

TEST_F(KeywordGaps, AFailingOrEmptyMapIsTriedAgainNextTime) {
  // The replies are used in order, one for each call below: first a refusal, then a valid reply
  // without a single keyword.
  ai_.push(test::FakeAiServer::error(400, "no such model"));
  ai_.push_content("[]");
  // The command still succeeds without a map. "Home Workout" and "calorie COUNTER" become rows
  // with no competitors, while "Yoga" is covered by the results and is not repeated.
  const Answer without_map{
      true, "[" + kOwnRows +
                R"(,{"keyword":"Home Workout","competitors":[],"is_yours":true},)"
                R"({"keyword":"calorie COUNTER","competitors":[],"is_yours":true}])"};
  EXPECT_EQ(gaps(listing_), without_map);
  const auto warnings = logs_.events_of("kavrel::commands");
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const auto& e) {
    return e.level == logging::Level::Warn &&
           e.message == "Failed to extract competitor keyword map";
  }));
  EXPECT_EQ(gaps(listing_), without_map);
  // Two requests for two calls: the first failure did not keep the second call from asking, and
  // the 400 was not retried within its own call.
  EXPECT_EQ(ai_.chat_count(), 2u);
  EXPECT_FALSE(db().has_competitor_keywords(map_scan_, "App Store", "en"));
}

TEST_F(KeywordGaps, WithoutAKeyNoAuthorizationIsSent) {
  // Replaces the "sk-gap" that SetUp stored. An empty key must lead to no header at all, not to a
  // "Bearer " with nothing after it.
  ASSERT_TRUE(store_credentials::save_api_key(""));
  ai_.push_content("[]");
  ASSERT_TRUE(gaps(listing_).ok);
  const auto calls = ai_.chat_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].authorization(), std::nullopt);
}

TEST_F(KeywordGaps, Refusals) {
  db::StoreListing orphan;
  // 0 stands for a listing without a project.
  orphan.project_id = 0;
  orphan.store = "app_store";
  orphan.language = "en";
  const auto orphan_id = create(orphan);
  EXPECT_EQ(gaps(orphan_id), (Answer{false, "Listing has no linked project."}));

  // The expected text is taken from the database's own error, so the test holds that the command
  // passes it on unchanged. The ASSERT also makes sure that the id is free and that there is an
  // error to read.
  const auto missing = db().get_listing_by_id(listing_ + 1000);
  ASSERT_FALSE(missing);
  EXPECT_EQ(gaps(listing_ + 1000), (Answer{false, missing.error().message}));
  EXPECT_EQ(env_.call("cmd_get_keyword_gaps", R"({"listingId":-1})").ok, false);
  // Each refusal comes before the model is asked.
  EXPECT_EQ(ai_.chat_count(), 0u);
}

TEST_F(KeywordGaps, NoScanCoversTheLanguage) {
  db::StoreListing listing;
  listing.project_id = project_;
  listing.store = "app_store";
  // No scan lists "fr" and the planted results are "en", so "Yoga" gets no competitors here. The
  // two spellings of the target make one row, and the first is kept.
  listing.language = "fr";
  listing.target_keywords = R"(["Yoga","yoga"])";
  EXPECT_EQ(gaps(create(listing)),
            (Answer{true, R"([{"keyword":"Yoga","competitors":[],"is_yours":true}])"}));
  EXPECT_EQ(ai_.chat_count(), 0u);
}

// The key as the window stores it, in the real Secret Service.
TEST(KeywordGapsKeychain, TheStoredKeyIsSentAsBearer) {
  // GTEST_SKIP returns from the test, so it has to come before the keychain below is set up.
  if (!test::have_secret_service()) GTEST_SKIP() << "no session bus (run under scripts/test)";
  test::IsolatedKeychain keychain;
  platform::ScopedDefaultKeychain use{keychain};
  test::TempHome home;
  test::NoProxyEnv no_proxy;
  test::FakeAiServer ai;
  testing::CommandEnv env;
  auto& db = env.database();
  const auto project = static_cast<std::uint64_t>(*db.create_project("P", ""));
  const auto scan = static_cast<std::uint64_t>(*db.create_scan("idea", {"en"}, project));
  db::CompetitorApp app;
  app.app_id = "1";
  app.name = "Fit Tracker";
  app.store = "App Store";
  // The description makes the app worth sending; without it no request would be made and there
  // would be no header to check.
  app.description = "Track runs";
  ASSERT_TRUE(db.save_competitor_app(scan, app, project));
  db::StoreListing listing;
  listing.project_id = project;
  listing.store = "app_store";
  listing.language = "en";
  const auto created = db.create_listing(listing);
  ASSERT_TRUE(created);

  const auto dir = settings::app_data_dir();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / settings::kSettingsFileName) << R"({"apiBaseUrl":")" + ai.base_url() + "\"}";
  ASSERT_TRUE(store_credentials::save_api_key("sk-real-keychain"));
  ai.push_content("[]");

  ASSERT_TRUE(
      env.call("cmd_get_keyword_gaps", R"({"listingId":)" + std::to_string(created->id) + "}").ok);
  const auto calls = ai.chat_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].authorization(), "Bearer sk-real-keychain");
  EXPECT_EQ(calls[0].body["model"], "llama3");  // the default model of the settings
}

}  // namespace
}  // namespace kavrel::commands
