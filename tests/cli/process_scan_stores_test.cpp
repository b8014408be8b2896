// Whole scans by the built executable against the loopback store world and the fake AI
// endpoint: `kavrel scan` with access control on (a client registered in the real Secret
// Service, its code computed here), and rescan and refresh-scores on a prepared database.
// The process runs the product's own pacing waits and reads the Google Play cookies through
// the real browser, so these runs take seconds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli_env.h"
#include "db/database.h"
#include "json/json.h"
#include "runtime/seams.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"
#include "totp_auth/totp_auth.h"

namespace kavrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using Key = std::tuple<std::string, std::string, std::string>;

// Copies the pairs into the map type that CliEnv::run takes, so that a test can add variables of
// its own.
std::map<std::string, std::string> store_env(const FakeStoreWorld& stores) {
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : stores.environment()) env[name] = value;
  return env;
}

// Points the child's AI calls at the loopback endpoint; `auth` decides whether a command needs a
// one-time code.
std::string settings_for(const FakeAiServer& ai, bool auth) {
  json::Json settings = json::Json::object();
  settings["cliAuthEnabled"] = auth;
  settings["apiBaseUrl"] = ai.base_url();
  settings["modelName"] = "model-x";
  return json::to_compact(settings);
}

// The scan's App Store keyword searches (the volume estimate searches with a smaller limit).
std::size_t app_store_searches(FakeStoreWorld& stores) {
  std::size_t n = 0;
  for (const auto& r : stores.itunes().requests_to(FakeStoreWorld::kItunesSearchPath))
    n += r.query_param("limit") == "50";
  return n;
}

// Keeps the order in which the members were printed. That only works on OrderedJson: a type that
// sorts its keys would make the checks on name order pass whatever was written.
std::vector<std::string> keys_of(const json::OrderedJson& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Every line the process wrote to standard error is a progress line or one of the notes.
void expect_only_progress(const std::string& err, const std::string& first_note = "") {
  // Takes standard error line by line. With a note given, the first line has to equal it; all
  // others, and the first too when there is none, must look like "[0%] Starting scan for: Panda
  // research".
  std::size_t start = 0;
  bool first = true;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    // Has to be fatal: npos + 1 wraps to 0, so going on would start again at the first line and
    // never end.
    ASSERT_NE(end, std::string::npos) << "unterminated line";
    const std::string line = err.substr(start, end - start);
    if (first && !first_note.empty()) {
      EXPECT_EQ(line, first_note);
    } else {
      EXPECT_TRUE(line.starts_with("[") && line.find("%] ") != std::string::npos) << line;
    }
    first = false;
    start = end + 1;
  }
}

TEST(ProcessScan, ScanWithAccessControlAgainstTheStoreWorld) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') GTEST_SKIP() << "no session bus (run under scripts/test)";

  FakeStoreWorld stores;
  FakeAiServer ai;
  // Any AI request the test did not plan for gets an empty list, which adds no keywords.
  ai.set_fallback(FakeAiServer::completion("[]"));
  CliEnv env;
  env.write_settings(settings_for(ai, true));

  std::random_device rd;
  // Process id and random number keep the item apart from those of tests running at once and of
  // earlier runs that were cut short.
  const std::string ref =
      "cli-totp-scan-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  auto secret = totp_auth::create_client_secret(ref);
  ASSERT_TRUE(secret) << secret.error();
  std::int64_t project = 0;
  {
    // The inner scope closes this connection before the child opens the same database.
    auto database = db::Database::init(env.data_dir());
    ASSERT_TRUE(database) << database.error().message;
    ASSERT_TRUE(database->insert_cli_client("agent", ref));
    // Created first so that "Research" is the second project: a scan that ignored --project-id
    // would not end up there by chance.
    ASSERT_TRUE(database->create_project("Default", ""));
    auto created = database->create_project("Research", "");
    ASSERT_TRUE(created);
    project = *created;
  }
  const auto key = *totp_auth::base32_decode(*secret);
  // Kept in a variable because the database must later show this very step as used, however long
  // the scan took.
  const std::uint64_t step = *totp_auth::time_step(runtime::RealClock().now());

  auto extra = store_env(stores);
  extra["DBUS_SESSION_BUS_ADDRESS"] = bus;
  // The blanks around the keyword are deliberate; results and searches are expected for "panda
  // game" without them.
  const ProcessResult r = env.run(
      {"--otp", totp_auth::totp_code(key, step), "scan", "--idea", "Panda research", "--keywords",
       " panda game ", "--langs", "en,de", "--project-id", std::to_string(project)},
      extra);
  // Comes before the fatal check on the status, which would otherwise leave the secret in the
  // Secret Service after a failed run.
  EXPECT_TRUE(totp_auth::delete_client_secret(ref));
  ASSERT_EQ(r.status, 0) << r.err;

  // Standard output: one indented document, members in name order at every level.
  ASSERT_TRUE(r.out.starts_with("{\n  \"idea\": \"Panda research\",\n")) << r.out.substr(0, 120);
  ASSERT_TRUE(r.out.ends_with("\n}\n"));
  auto document = json::parse_ordered(r.out);
  ASSERT_TRUE(document) << document.error();
  EXPECT_THAT(keys_of(*document),
              ElementsAre("idea", "languages", "result_count", "results", "scan_id"));
  EXPECT_THAT((*document)["languages"].get<std::vector<std::string>>(), ElementsAre("en", "de"));
  const auto& results = (*document)["results"];
  // The printed count must agree with the list itself, whatever its length.
  EXPECT_EQ((*document)["result_count"].get<std::size_t>(), results.size());
  // A result is identified by keyword, language and store together; the same keyword appears once
  // for each language and store.
  std::set<Key> printed;
  for (const auto& result : results) {
    auto keys = keys_of(result);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    printed.emplace(result["translated_keyword"].get<std::string>(),
                    result["language"].get<std::string>(), result["store"].get<std::string>());
  }
  // Two languages in two stores make four results that must be present. Further ones are allowed,
  // so the total is not pinned.
  for (const std::string lang : {"en", "de"})
    for (const std::string store : {"Google Play", "App Store"})
      EXPECT_TRUE(printed.contains({"panda game", lang, store})) << lang << " " << store;

  // Standard error: progress only, from the engine's first message to its last.
  expect_only_progress(r.err);
  EXPECT_THAT(r.err, StartsWith("[0%] Starting scan for: Panda research\n"));
  EXPECT_NE(r.err.find("%] Scan complete! "), std::string::npos);

  // The stores saw the seed in both languages; no brainstorming, no pre-scan check.
  EXPECT_EQ(stores.google_play().request_count(FakeStoreWorld::kGpSearchPath), 2u);
  EXPECT_EQ(app_store_searches(stores), 2u);
  EXPECT_TRUE(ai.model_requests().empty());

  // The database: the scan under the project, done, with the printed results; the code's
  // step is used up.
  auto database = db::Database::init(env.data_dir());
  ASSERT_TRUE(database);
  const auto scan_id = (*document)["scan_id"].get<std::uint64_t>();
  auto history = database->get_scan_history(static_cast<std::uint64_t>(project));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().id, scan_id);
  EXPECT_EQ(history->front().chosen_languages, "en,de");
  EXPECT_EQ(history->front().status, "done");
  auto stored = database->get_scan_results(scan_id);
  ASSERT_TRUE(stored);
  std::set<Key> stored_keys;
  for (const auto& result : *stored)
    stored_keys.emplace(result.translated_keyword, result.language, result.store);
  // Equality works both ways: nothing printed that was not stored, and nothing stored that was not
  // printed.
  EXPECT_EQ(stored_keys, printed);
  auto clients = database->list_cli_clients();
  ASSERT_TRUE(clients && clients->size() == 1u);
  EXPECT_EQ(clients->front().last_used_step, step);
}

// Access control is off here, so the commands run without a code. Each test prepares its rows
// through a connection that is closed before the child starts, and opens a new one afterwards to
// see what the child wrote.
class ProcessRescanAndRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    ai_.set_fallback(FakeAiServer::completion("[]"));
    env_.write_settings(settings_for(ai_, false));
    auto database = db::Database::init(env_.data_dir());
    ASSERT_TRUE(database) << database.error().message;
    ASSERT_TRUE(database->create_project("Default", ""));
    auto project = database->create_project("Notes", "");
    ASSERT_TRUE(project);
    // The second project, so that rows filed under "Default" can be told from those filed here.
    project_ = static_cast<std::uint64_t>(*project);
  }

  FakeStoreWorld stores_;
  FakeAiServer ai_;
  CliEnv env_;
  std::uint64_t project_ = 0;
};

TEST_F(ProcessRescanAndRefresh, RescanRunsTheStoredIdeaAsANewScan) {
  std::uint64_t old_id = 0;
  {
    auto database = db::Database::init(env_.data_dir());
    ASSERT_TRUE(database);
    // The old scan belongs to a project, which the last check needs: the new one must not appear
    // there.
    auto created = database->create_scan("A panda game", {"en"}, project_);
    ASSERT_TRUE(created);
    old_id = static_cast<std::uint64_t>(*created);
    ASSERT_TRUE(database->update_scan_status(old_id, "done"));
  }
  // A rescan takes no keywords on the command line, so they come from the AI; this queued reply
  // supplies one, and later requests fall back to the empty list.
  ai_.push_content(R"(["panda game"])");
  const ProcessResult r =
      env_.run({"rescan", "--scan-id", std::to_string(old_id)}, store_env(stores_));
  ASSERT_EQ(r.status, 0) << r.err;
  expect_only_progress(r.err, "Re-scanning #" + std::to_string(old_id) + ": A panda game [en]");
  auto document = json::parse_ordered(r.out);
  ASSERT_TRUE(document) << r.out;
  EXPECT_EQ((*document)["idea"], "A panda game");
  EXPECT_THAT((*document)["languages"].get<std::vector<std::string>>(), ElementsAre("en"));
  // At least one result from each of the two stores for the single keyword and language.
  EXPECT_GE((*document)["results"].size(), 2u);
  // Unlike the scan with given keywords, which asks for no models at all, this run checks the AI
  // endpoint once.
  EXPECT_EQ(ai_.model_requests().size(), 1u);
  ASSERT_GE(ai_.chat_count(), 1u);
  // The stored idea, not the scan number, has to reach the AI with the first request.
  EXPECT_NE(ai_.chat_calls()[0].user().find("A panda game"), std::string::npos);

  auto database = db::Database::init(env_.data_dir());
  ASSERT_TRUE(database);
  auto history = database->get_scan_history(std::nullopt);
  ASSERT_TRUE(history);
  // nullopt lists the scans of all projects: the old one and the new one, newest first.
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ(history->front().id, (*document)["scan_id"].get<std::uint64_t>());
  EXPECT_EQ(history->front().app_idea, "A panda game");
  EXPECT_EQ(history->front().chosen_languages, "en");
  // The new scan is not filed under the old one's project.
  auto of_project = database->get_scan_history(project_);
  ASSERT_TRUE(of_project);
  EXPECT_EQ(of_project->size(), 1u);
}

// Starts from a listing and no earlier scan: its target keywords, language and store decide what
// is measured, and the outcome is saved as a new scan.
TEST_F(ProcessRescanAndRefresh, RefreshScoresMeasuresTheTargetKeywordsInTheListingsStore) {
  std::uint64_t listing_id = 0;
  {
    auto database = db::Database::init(env_.data_dir());
    ASSERT_TRUE(database);
    db::StoreListing listing;
    listing.project_id = project_;
    listing.store = "google_play";
    listing.language = "de";
    listing.app_name = "Panda Notizen";
    // A JSON array held as text. Its two entries account for "2 keywords" in the note and for the
    // two searches counted below.
    listing.target_keywords = R"(["panda spiel","notizen"])";
    auto created = database->create_listing(listing);
    ASSERT_TRUE(created) << created.error().message;
    listing_id = created->id;
  }
  const ProcessResult r =
      env_.run({"refresh-scores", "--listing-id", std::to_string(listing_id)}, store_env(stores_));
  ASSERT_EQ(r.status, 0) << r.err;
  expect_only_progress(r.err, "Refreshing scores for listing #" + std::to_string(listing_id) +
                                  " (Panda Notizen) \u2014 2 keywords, store=Google Play, lang=de");
  auto document = json::parse_ordered(r.out);
  ASSERT_TRUE(document) << r.out;
  EXPECT_THAT(keys_of(*document),
              ElementsAre("language", "listing_id", "result_count", "results", "scan_id", "store"));
  EXPECT_EQ((*document)["store"], "google_play");
  EXPECT_EQ((*document)["listing_id"].get<std::uint64_t>(), listing_id);
  std::set<std::string> keywords;
  for (const auto& result : (*document)["results"]) {
    EXPECT_EQ(result["store"], "Google Play");
    EXPECT_EQ(result["language"], "de");
    keywords.insert(result["translated_keyword"].get<std::string>());
  }
  EXPECT_TRUE(keywords.contains("panda spiel") && keywords.contains("notizen"));
  // The listing is for Google Play, so the other store must not be searched at all; two keywords
  // in one language make the two searches there.
  EXPECT_EQ(app_store_searches(stores_), 0u);
  EXPECT_EQ(stores_.google_play().request_count(FakeStoreWorld::kGpSearchPath), 2u);

  auto database = db::Database::init(env_.data_dir());
  ASSERT_TRUE(database);
  auto history = database->get_scan_history(project_);
  ASSERT_TRUE(history);
  // Filed under the listing's project, unlike a rescan, and with the listing's app name as the
  // idea.
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().id, (*document)["scan_id"].get<std::uint64_t>());
  EXPECT_EQ(history->front().app_idea, "Panda Notizen");
}

}  // namespace
}  // namespace kavrel::test
