// The scanning subcommands run in this process: the real database in a temporary HOME, the
// real store readers and AI client against the loopback store world and AI endpoint, waits through
// a recording sleeper and the Google Play cookies cached beforehand (no browser). Standard output
// and standard error are captured at the file-descriptor level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli.h"
#include "db/database.h"
#include "json/json.h"
#include "support/fake_ai_server.h"
#include "support/fake_http_server.h"
#include "support/fake_stores.h"
#include "support/fakes.h"
#include "support/fixtures.h"
#include "support/scoped_cookies.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kavrel::cli {
namespace {

using test::FakeAiServer;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Calls the scanning subcommands as functions inside the test process and checks three things: the
// returned result, the captured output, and what was left in the database and on the loopback
// servers. The fixture supplies a temporary home, fake stores, a fake AI endpoint, cached cookies
// and fixed waiting and randomness. Tests script the servers first, run one subcommand through
// capture, and then read the request logs and open the database afresh. Results are compared
// across these sources, so printed, stored and requested work must agree.
struct Captured {
  RunResult result;
  std::string out;
  std::string err;

  // The lines of standard error that the subcommand wrote itself (progress lines and notes);
  // log events, which also reach standard error in a test process, are left out.
  std::vector<std::string> own_lines(const std::vector<std::string>& note_prefixes = {}) const {
    // Splits the text at line ends and keeps the lines that start with a bracket or a given
    // prefix. For example, \"[5%] a\\nlog x\\nNote b\\n\" gives \"[5%] a\", and also \"Note b\"
    // when \"Note\" is passed.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < err.size()) {
      std::size_t end = err.find('\n', start);
      // A last line without a line end runs to the end of the text. The start then moves one past
      // the size and the loop stops.
      if (end == std::string::npos) end = err.size();
      std::string line = err.substr(start, end - start);
      const bool note = std::any_of(note_prefixes.begin(), note_prefixes.end(),
                                    [&](const std::string& p) { return line.starts_with(p); });
      if (note || line.starts_with("[")) lines.push_back(std::move(line));
      start = end + 1;
    }
    return lines;
  }
};

// Redirects both streams, runs the callable and returns its result with the text. GoogleTest
// allows one capture per stream at a time, so calls must not be nested.
template <class F>
Captured capture(F&& run) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  RunResult result = run();
  // Fetching the text also ends the capture, so both streams are restored before the caller's
  // checks print anything.
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  return Captured{std::move(result), std::move(out), std::move(err)};
}

// The App Store keyword searches of a scan (the volume estimate searches with a smaller
// limit and is not counted).
std::size_t store_searches(const test::FakeHttpServer& itunes) {
  // The comparison adds 1 or 0. A request without the parameter, or with another limit, therefore
  // adds nothing.
  std::size_t n = 0;
  for (const auto& r : itunes.requests_to("/search")) n += r.query_param("limit") == "50";
  return n;
}

// Keys of every object in `value`, checked to be in ascending byte order.
void expect_sorted_keys(const json::OrderedJson& value, const std::string& where) {
  // Walks down through objects and arrays; other values end the recursion. It needs the ordered
  // JSON type, which keeps the members as they were printed, since a type that sorts its keys
  // would hide a wrong order.
  if (value.is_object()) {
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << where;
    for (auto it = value.begin(); it != value.end(); ++it) expect_sorted_keys(it.value(), where);
  } else if (value.is_array()) {
    for (const auto& element : value) expect_sorted_keys(element, where);
  }
}

class ScanRunners : public ::testing::Test {
 protected:
  // Chat calls that a test has not scripted get an empty JSON list. The settings are in place
  // before any subcommand reads them, and the database is created here so that tests can add rows
  // before their run.
  void SetUp() override {
    ai_.set_fallback(FakeAiServer::completion("[]"));
    write_settings(ai_.base_url());
    auto database = db::Database::init(data_dir());
    ASSERT_TRUE(database) << database.error().message;
  }

  // Must match the directory that the subcommands derive from HOME, otherwise the test would
  // prepare and inspect a different database from the one they use.
  std::filesystem::path data_dir() const {
    return home_.path() / "Library" / "Application Support" / "com.kavrel.app";
  }
  // Replaces the whole file, so a test can call it again to move the AI endpoint between two runs.
  // The key is a recognisable value that later tests look for in the Authorization header.
  void write_settings(const std::string& api_base_url) {
    json::Json settings = json::Json::object();
    settings["apiBaseUrl"] = api_base_url;
    settings["modelName"] = "test-model";
    settings["apiKey"] = "sk-settings";
    ASSERT_TRUE(test::write_file(data_dir() / "settings.json", json::to_compact(settings)));
  }
  // Gives the caller a new handle on each call, so checks after a run read what is stored and not
  // the state of an earlier handle.
  db::Database open() {
    auto database = db::Database::init(data_dir());
    EXPECT_TRUE(database) << database.error().message;
    return std::move(*database);
  }
  // Stores a listing and returns its id, or 0 after a recorded failure. The default project id 0
  // stands for a listing without a project. The keywords are stored as the given text, which lets
  // tests save malformed JSON.
  std::uint64_t make_listing(const std::string& store, const std::string& language,
                             const std::string& app_name, const std::string& description,
                             const std::string& target_keywords, std::uint64_t project_id = 0) {
    db::StoreListing listing;
    listing.project_id = project_id;
    listing.store = store;
    listing.language = language;
    listing.app_name = app_name;
    listing.description = description;
    listing.screenshots_json = "[]";
    listing.image_assets = "{}";
    listing.target_keywords = target_keywords;
    auto created = open().create_listing(listing);
    EXPECT_TRUE(created) << created.error().message;
    return created ? created->id : 0;
  }
  // Counts the scans of every project, since the history is asked for without a project filter.
  std::size_t scan_count() {
    auto history = open().get_scan_history(std::nullopt);
    EXPECT_TRUE(history);
    return history ? history->size() : 0;
  }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The HOME override needs the directory's path, the redirect and the two references
  // need the store world, and the scoped sleeper and random source refer to the objects declared
  // just before them.
  test::TempDir home_{"kavrel-cli-scan-"};
  test::ScopedEnv home_env_{"HOME", home_.str()};
  test::FakeStoreWorld stores_;
  test::FakeStoreWorld::Redirect redirect_ = stores_.redirect();
  test::FakeHttpServer& gp_ = stores_.google_play();
  test::FakeHttpServer& itunes_ = stores_.itunes();
  FakeAiServer ai_;
  // Cached cookies let the Google Play reader work without starting a browser to obtain them.
  test::ScopedCookies cookies_{run_cookies(), "NID=test"};
  test::RecordingSleeper sleeper_;
  test::ScopedDefaultSleeper default_sleeper_{sleeper_};
  // A fixed value keeps anything drawn from the default random source the same from run to run.
  test::FixedRng rng_{0.5};
  test::ScopedDefaultRng default_rng_{rng_};
};

// ---- scan ---------------------------------------------------------------------------------

TEST_F(ScanRunners, ScanWithCustomKeywordsPrintsOneSortedDocumentAndStoresTheScan) {
  const auto project = open().create_project("Pandas", "");
  ASSERT_TRUE(project);
  // The codes and keywords carry blanks and a tab on purpose. The checks below expect them
  // trimmed: \" en ,\\tde \" becomes en and de, and \" panda game \" becomes \"panda game\".
  const auto r = capture([&] {
    return run_scan(std::nullopt, *project, "A cute panda game", " en ,\tde ",
                    std::string(" panda game ,panda puzzle"), 10);
  });
  ASSERT_TRUE(r.result) << r.result.error();

  // One document, two-space indentation, outer members in name order, one line end.
  ASSERT_TRUE(
      r.out.starts_with("{\n  \"idea\": \"A cute panda game\",\n  \"languages\": [\n"
                        "    \"en\",\n    \"de\"\n  ],\n  \"result_count\": "))
      << r.out.substr(0, 200);
  ASSERT_TRUE(r.out.ends_with("\n}\n"));
  auto document = json::parse_ordered(r.out);
  ASSERT_TRUE(document) << document.error();
  std::vector<std::string> outer;
  for (auto it = document->begin(); it != document->end(); ++it) outer.push_back(it.key());
  EXPECT_THAT(outer, ElementsAre("idea", "languages", "result_count", "results", "scan_id"));
  expect_sorted_keys(*document, "scan document");

  // Two keywords x two languages x two stores, all found.
  const auto& results = (*document)["results"];
  ASSERT_EQ(results.size(), 8u);
  EXPECT_EQ((*document)["result_count"].get<std::size_t>(), results.size());
  // A set of keyword, language and store drops repeats, so eight entries from eight results prove
  // that each combination occurs once.
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const auto& result : results) {
    seen.emplace(result["translated_keyword"].get<std::string>(),
                 result["language"].get<std::string>(), result["store"].get<std::string>());
    // A value that is not known must be left out of the object, so no member may be null.
    for (auto it = result.begin(); it != result.end(); ++it)
      EXPECT_FALSE(it->is_null()) << it.key();
  }
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_TRUE(seen.contains({"panda puzzle", "de", "App Store"}));

  // The custom keywords replace brainstorming: no connectivity check, no brainstorm call.
  EXPECT_TRUE(ai_.model_requests().empty());
  // Two keywords in two languages make four App Store searches.
  EXPECT_EQ(store_searches(itunes_), 4u);

  // Stored: one scan of the project, in the two languages, done, with its results.
  const auto scan_id = (*document)["scan_id"].get<std::uint64_t>();
  auto database = open();
  // Asking by project also proves that the scan was filed under the project passed to the run.
  auto history = database.get_scan_history(static_cast<std::uint64_t>(*project));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().id, scan_id);
  EXPECT_EQ(history->front().app_idea, "A cute panda game");
  EXPECT_EQ(history->front().chosen_languages, "en,de");
  EXPECT_EQ(history->front().status, "done");
  auto stored = database.get_scan_results(scan_id);
  ASSERT_TRUE(stored);
  std::set<std::tuple<std::string, std::string, std::string>> stored_keys;
  for (const auto& result : *stored)
    stored_keys.emplace(result.translated_keyword, result.language, result.store);
  // Compares the stored rows with the printed ones by keyword, language and store, without
  // depending on the order of either.
  EXPECT_EQ(stored_keys, seen);

  // Progress on standard error in the listener's form, first and last line known.
  const auto lines = r.own_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[0%] Starting scan for: A cute panda game");
  EXPECT_THAT(lines.back(), ::testing::StartsWith("[100%] Scan complete! 8 results"));
}

TEST_F(ScanRunners, ResultsWithoutFiguresLeaveTheirMembersOut) {
  // Only the iTunes app without figures is found.
  itunes_.on("GET", "/search",
             Reply::json(R"({"resultCount":1,"results":[{"trackName":"Bare","trackId":5}]})"));
  // Google Play fails while the App Store answers. A scan with one working store still succeeds,
  // with the results of that store.
  gp_.on("GET", "/store/search", Reply::with_status(500));
  const auto r = capture(
      [&] { return run_scan(std::nullopt, std::nullopt, "x", "en", std::string("bare"), 10); });
  ASSERT_TRUE(r.result) << r.result.error();
  auto document = json::parse_ordered(r.out);
  ASSERT_TRUE(document);
  ASSERT_EQ((*document)["results"].size(), 1u);
  const auto& result = (*document)["results"][0];
  EXPECT_EQ(result["store"], "App Store");
  // The iTunes reply holds just a name and an id, so these five have no value and must be missing,
  // not null or zero.
  for (const char* absent :
       {"avg_rating", "rating_count", "download_count", "developer", "category"})
    EXPECT_FALSE(result.contains(absent)) << absent;
  expect_sorted_keys(*document, "bare result");
}

TEST_F(ScanRunners, BrainstormedScanKeepsTheKeywordLimitUnclamped) {
  // The scripted answer offers three keywords, and the limit of 1 passed below keeps the first.
  // Chat calls after this one fall back to the empty list.
  ai_.push_content(R"(["panda game", "panda puzzle", "bamboo"])");
  const auto r =
      capture([&] { return run_scan(std::nullopt, std::nullopt, " ", "en", std::nullopt, 1); });
  ASSERT_TRUE(r.result) << r.result.error();
  auto document = json::parse(r.out);
  ASSERT_TRUE(document);
  // A lone blank is a valid idea and is used as it is.
  EXPECT_EQ((*document)["idea"], " ");
  EXPECT_EQ(ai_.model_requests().size(), 1u);  // the engine's connectivity check
  // One brainstormed keyword kept, searched in both stores.
  EXPECT_EQ(gp_.request_count("/store/search"), 1u);
  EXPECT_EQ(store_searches(itunes_), 1u);
  // One keyword in one language, found in two stores, gives two results.
  ASSERT_EQ((*document)["results"].size(), 2u);
  EXPECT_EQ((*document)["results"][0]["translated_keyword"], "panda game");
  // The settings' key reaches the AI endpoint.
  ASSERT_GE(ai_.chat_count(), 1u);
  EXPECT_EQ(ai_.chat_calls()[0].authorization(), "Bearer sk-settings");

  // The scan row is reported (5%) after the AI check (10%): the percentage stays at 10.
  int highest = -1;
  bool scan_row_seen = false;
  for (const auto& line : r.own_lines()) {
    // No note prefixes were passed, so each line starts with a bracket. Skipping it lets stoi read
    // the digits and stop at the percent sign: \"[10%] Scan ID\" gives 10.
    const int percent = std::stoi(line.substr(1));
    EXPECT_GE(percent, highest) << line;
    highest = std::max(highest, percent);
    if (line.find("] Scan ID: ") != std::string::npos) {
      // Without the rule that progress never goes back, this line would show 5%.
      EXPECT_TRUE(line.starts_with("[10%] ")) << line;
      scan_row_seen = true;
    }
  }
  // Guards against the check in the loop being skipped because no such line was printed.
  EXPECT_TRUE(scan_row_seen);
}

// An idea of several lines (a listing's name and description) stays on its progress line.
TEST_F(ScanRunners, MultiLineIdeaIsOneProgressLine) {
  const auto r = capture([&] {
    return run_scan(std::nullopt, std::nullopt, "Panda game\n\nfor kids\r\nand\rparents", "en",
                    std::string("panda game"), 10);
  });
  ASSERT_TRUE(r.result) << r.result.error();
  // Each line break becomes one blank, with \\r\\n counted as a single break. The empty line
  // therefore leaves two blanks after \"game\", and \"kids\\r\\nand\\rparents\" becomes \"kids and
  // parents\".
  EXPECT_NE(r.err.find("[0%] Starting scan for: Panda game  for kids and parents\n"),
            std::string::npos)
      << r.err;
}

TEST_F(ScanRunners, ScanFromListingChoosesIdeaAndLanguages) {
  // One listing has a name and a description, the other just a description, to show how the idea
  // is put together from them.
  const auto de = make_listing("app_store", "de", "Pandaspiel", "Ein Spiel", "[]");
  const auto nameless = make_listing("app_store", "de", "", "Only a description", "[]");
  struct Case {
    std::uint64_t listing;
    std::string langs;
    std::string idea_option;
    std::vector<std::string> languages;
    std::string idea;
    std::string note;
  };
  const std::string both = "Pandaspiel\n\nEin Spiel";
  // The exact text \"en\" gives way to the listing's own language, de. Anything else is taken as a
  // choice, even \" en\" with its blank, which is trimmed to en. The idea option is ignored when a
  // listing is given. Without a name the idea is the description alone, with no leading empty
  // lines, and the note has nothing before the bracket.
  const std::vector<Case> cases = {
      {de, "en", "", {"de"}, both, "Pandaspiel [de]"},
      {de, "en,fr", "", {"en", "fr"}, both, "Pandaspiel [en,fr]"},
      {de, " en", "", {"en"}, both, "Pandaspiel [en]"},
      {de, "en", "ignored idea", {"de"}, both, "Pandaspiel [de]"},
      {nameless, "en", "", {"de"}, "Only a description", " [de]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.langs + " / listing " + std::to_string(c.listing));
    const auto r = capture([&] {
      return run_scan(static_cast<std::int64_t>(c.listing), std::nullopt, c.idea_option, c.langs,
                      std::string("panda game"), 10);
    });
    ASSERT_TRUE(r.result) << r.result.error();
    auto document = json::parse(r.out);
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["idea"], c.idea);
    EXPECT_EQ((*document)["languages"].get<std::vector<std::string>>(), c.languages);
    // The note about the listing comes before the first progress line, so it must be the first of
    // the kept lines.
    const auto lines = r.own_lines({"Scanning from listing"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Scanning from listing #" + std::to_string(c.listing) + ": " + c.note);
  }
}

TEST_F(ScanRunners, BadScanInputFailsBeforeAnythingIsStored) {
  // One listing lacks any text to scan from, the other has a name but no language.
  const auto empty = make_listing("google_play", "en", "", "", "[]");
  const auto blank_language = make_listing("google_play", "", "Name", "", "[]");
  struct Case {
    std::optional<std::int64_t> listing;
    std::string idea;
    std::string langs;
    std::string error;
  };
  // An idea does not rescue a listing that is unknown or has no text. In the language list, a gap,
  // a trailing comma and an entirely empty value each count as an empty code, and the message
  // quotes the list as it was given.
  const std::vector<Case> cases = {
      {std::nullopt, "", "en", "Provide --idea or --listing-id."},
      {999, "idea", "en", "Listing #999 not found: Query returned no rows"},
      {-4, "", "en", "Listing #-4 not found: Query returned no rows"},
      {static_cast<std::int64_t>(empty), "idea", "en",
       "Listing #" + std::to_string(empty) + " has no app_name or description to scan from."},
      {static_cast<std::int64_t>(blank_language), "", "en",
       "Listing #" + std::to_string(blank_language) + " has no language to scan in."},
      {std::nullopt, "idea", "en,,de",
       "The language list \"en,,de\" has an empty language code. Pass comma-separated codes, "
       "e.g. --langs \"ja,en,de\"."},
      {std::nullopt, "idea", "en,",
       "The language list \"en,\" has an empty language code. Pass comma-separated codes, e.g. "
       "--langs \"ja,en,de\"."},
      {std::nullopt, "idea", "",
       "The language list \"\" has an empty language code. Pass comma-separated codes, e.g. "
       "--langs \"ja,en,de\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto r = capture(
        [&] { return run_scan(c.listing, std::nullopt, c.idea, c.langs, std::string("k"), 10); });
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), c.error);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(scan_count(), 0u);
  // The counts cannot be negative, so a sum of zero means that neither store nor the AI chat was
  // contacted in any of the cases.
  EXPECT_EQ(gp_.request_count() + itunes_.request_count() + ai_.chat_count(), 0u);
}

TEST_F(ScanRunners, DatabaseIsOpenedBeforeTheIdeaIsLookedAt) {
  // The file made by the setup has to go first, because a directory is about to take its name.
  // Opening the database then fails.
  std::filesystem::remove(data_dir() / "kavrel.db");
  std::filesystem::create_directories(data_dir() / "kavrel.db");
  // The idea is empty too, which alone would give the message about --idea. Getting the database
  // error instead shows which check comes first.
  const auto r =
      capture([&] { return run_scan(std::nullopt, std::nullopt, "", "en", std::nullopt, 10); });
  ASSERT_FALSE(r.result);
  EXPECT_THAT(r.result.error(), ::testing::StartsWith("DB init failed: "));
  EXPECT_EQ(r.out, "");
}

TEST_F(ScanRunners, EngineErrorsPassUnchanged) {
  // Every store search fails: a clear error, and the empty scan row is gone again.
  gp_.on("GET", "/store/search", Reply::with_status(500, "down"));
  itunes_.on("GET", "/search", Reply::with_status(503, "down"));
  auto r = capture([&] {
    return run_scan(std::nullopt, std::nullopt, "idea", "en,de", std::string("a,b"), 10);
  });
  ASSERT_FALSE(r.result);
  // Two keywords, two languages and two stores make the eight searches.
  EXPECT_THAT(r.result.error(), ::testing::StartsWith("All 8 store searches failed; the scan has "
                                                      "no results. Last error: "));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(scan_count(), 0u);

  // The AI endpoint does not answer the pre-scan check.
  write_settings("http://127.0.0.1:1/v1");
  // No custom keywords are passed, because with them the connectivity check would be skipped and
  // this error could not appear.
  r = capture([&] { return run_scan(std::nullopt, std::nullopt, "idea", "en", std::nullopt, 10); });
  ASSERT_FALSE(r.result);
  EXPECT_THAT(r.result.error(),
              ::testing::StartsWith("Pre-scan check failed: AI endpoint unreachable. Connection "
                                    "failed: "));
  EXPECT_EQ(r.out, "");

  // A project id that names no project is refused before the engine starts.
  for (std::int64_t project : {std::int64_t{4242}, std::int64_t{-3}}) {
    r = capture(
        [&] { return run_scan(std::nullopt, project, "idea", "en", std::string("k"), 10); });
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), "Project #" + std::to_string(project) + " not found");
    EXPECT_EQ(r.out, "");
  }
  // Covers the whole test: neither the failed searches, the failed AI check nor the refused
  // projects leave a scan behind.
  EXPECT_EQ(scan_count(), 0u);
}

// ---- rescan -------------------------------------------------------------------------------

TEST_F(ScanRunners, RescanBrainstormsTheStoredIdeaInTheStoredLanguages) {
  // The first scan used custom keywords and a project (not the default project, which
  // takes the scans without one).
  ASSERT_TRUE(open().create_project("Default", ""));
  const auto project = open().create_project("P", "");
  ASSERT_TRUE(project);
  // The languages are given out of alphabetical order and with a blank, so the rescan can be seen
  // to use the stored order fr, en, de. The keyword limit of 2 differs from the ten that the
  // rescan keeps.
  auto first = capture([&] {
    return run_scan(std::nullopt, *project, "Panda idea", "fr, en,de", std::string("panda game"),
                    2);
  });
  ASSERT_TRUE(first.result) << first.result.error();
  const auto first_id = (*json::parse(first.out))["scan_id"].get<std::int64_t>();
  // No brainstorming in the first scan (its later steps may still ask the AI).
  EXPECT_TRUE(ai_.model_requests().empty());
  // Remembers where the first scan's chat calls end, so that the calls of the rescan can be found
  // by position.
  const std::size_t calls_before = ai_.chat_count();

  // Twelve brainstormed keywords per language; ten are kept.
  std::string twelve = "[";
  // Builds the list [\"kw0\",\"kw1\", up to \"kw11\"], with a comma before every item except the
  // first.
  for (int i = 0; i < 12; ++i) twelve += (i ? ",\"kw" : "\"kw") + std::to_string(i) + "\"";
  twelve += "]";
  // Queues one answer for each of the three languages.
  for (int i = 0; i < 3; ++i) ai_.push_content(twelve);
  // Forgets the store requests of the first scan, so the count below belongs to the rescan alone.
  gp_.clear_requests();
  itunes_.clear_requests();

  const auto r = capture([&] { return run_rescan(first_id); });
  ASSERT_TRUE(r.result) << r.result.error();
  const auto lines = r.own_lines({"Re-scanning"});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Re-scanning #" + std::to_string(first_id) + ": Panda idea [fr,en,de]");
  auto document = json::parse(r.out);
  ASSERT_TRUE(document);
  EXPECT_EQ((*document)["idea"], "Panda idea");
  EXPECT_EQ((*document)["languages"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"fr", "en", "de"}));
  const auto new_id = (*document)["scan_id"].get<std::int64_t>();
  EXPECT_NE(new_id, first_id);
  // The AI was asked for seeds, one call per language; ten keywords a language searched.
  ASSERT_GE(ai_.chat_count(), calls_before + 3);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_THAT(ai_.chat_calls()[calls_before + i].user(), HasSubstr("Panda idea"));
  // Ten kept keywords in three languages make 30 App Store searches. Using all twelve would make
  // 36.
  EXPECT_EQ(store_searches(itunes_), 30u);

  // A new, independent row: no project carried over.
  auto database = open();
  auto of_project = database.get_scan_history(static_cast<std::uint64_t>(*project));
  ASSERT_TRUE(of_project);
  // The project still holds just the first scan, so the rescan was filed elsewhere.
  ASSERT_EQ(of_project->size(), 1u);
  EXPECT_EQ(of_project->front().id, static_cast<std::uint64_t>(first_id));
  auto all = database.get_scan_history(std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  // The history lists the newest scan first, so the rescan is at the front.
  EXPECT_EQ(all->front().id, static_cast<std::uint64_t>(new_id));
  EXPECT_EQ(all->front().chosen_languages, "fr,en,de");
}

TEST_F(ScanRunners, RescanOfAnUnknownScanStartsNothing) {
  for (std::int64_t id : {std::int64_t{77}, std::int64_t{-1}}) {
    const auto r = capture([&] { return run_rescan(id); });
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(), "Scan #" + std::to_string(id) + " not found");
    EXPECT_EQ(r.out, "");
    // Not even the opening note may appear, so the scan is looked up before anything is announced.
    EXPECT_TRUE(r.own_lines({"Re-scanning"}).empty());
  }
  EXPECT_EQ(scan_count(), 0u);
  EXPECT_EQ(ai_.model_requests().size(), 0u);
}

// ---- refresh-scores -------------------------------------------------------------------------

TEST_F(ScanRunners, RefreshScoresSearchesOnlyTheListingsStore) {
  const auto project = open().create_project("P", "");
  ASSERT_TRUE(project);
  // The listing is German and belongs to Google Play, so both limits on the search, store and
  // language, can be seen in the results.
  const auto listing =
      make_listing("google_play", "de", "Panda Notes", "d", R"(["panda game","panda puzzle"])",
                   static_cast<std::uint64_t>(*project));
  const auto r = capture([&] { return run_refresh_scores(static_cast<std::int64_t>(listing)); });
  ASSERT_TRUE(r.result) << r.result.error();

  const auto lines = r.own_lines({"Refreshing"});
  ASSERT_FALSE(lines.empty());
  // The note uses the store's display name, while the document below carries the stored form
  // google_play.
  EXPECT_EQ(lines.front(), "Refreshing scores for listing #" + std::to_string(listing) +
                               " (Panda Notes) \u2014 2 keywords, store=Google Play, lang=de");
  auto document = json::parse_ordered(r.out);
  ASSERT_TRUE(document) << document.error();
  std::vector<std::string> outer;
  for (auto it = document->begin(); it != document->end(); ++it) outer.push_back(it.key());
  // Unlike the document of a scan, this one names the listing, its language and its store, and has
  // no idea or language list.
  EXPECT_THAT(outer,
              ElementsAre("language", "listing_id", "result_count", "results", "scan_id", "store"));
  expect_sorted_keys(*document, "refresh document");
  EXPECT_EQ((*document)["store"], "google_play");
  EXPECT_EQ((*document)["language"], "de");
  EXPECT_EQ((*document)["listing_id"].get<std::uint64_t>(), listing);
  const auto& results = (*document)["results"];
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ((*document)["result_count"].get<std::size_t>(), 2u);
  std::set<std::string> keywords;
  for (const auto& result : results) {
    EXPECT_EQ(result["store"], "Google Play");
    EXPECT_EQ(result["language"], "de");
    keywords.insert(result["translated_keyword"].get<std::string>());
  }
  EXPECT_EQ(keywords, (std::set<std::string>{"panda game", "panda puzzle"}));
  // Counts requests of every kind, so the App Store was not contacted at all. On the Google Play
  // side, two keywords in one language make two searches.
  EXPECT_EQ(itunes_.request_count(), 0u);
  EXPECT_EQ(gp_.request_count("/store/search"), 2u);
  EXPECT_EQ(ai_.model_requests().size(), 0u);  // keywords given: no pre-scan check

  // Filed under the listing's project, with the listing's name as idea; listing unchanged.
  auto database = open();
  auto history = database.get_scan_history(static_cast<std::uint64_t>(*project));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  // The printed scan id must be that of the stored row, which ties the document to the history.
  EXPECT_EQ(history->front().id, (*document)["scan_id"].get<std::uint64_t>());
  EXPECT_EQ(history->front().app_idea, "Panda Notes");
  EXPECT_EQ(history->front().chosen_languages, "de");
  auto after = database.get_listing_by_id(listing);
  ASSERT_TRUE(after);
  // The refresh writes a new scan and leaves the keyword text of the listing as it was.
  EXPECT_EQ(after->target_keywords, R"(["panda game","panda puzzle"])");
}

TEST_F(ScanRunners, RefreshScoresOfAnAppStoreListingWithoutProject) {
  // The counterpart of the test above for the other store. No project is given, so the listing is
  // stored with project id 0.
  const auto listing = make_listing("app_store", "en", "Panda", "", R"(["panda game"])");
  const auto r = capture([&] { return run_refresh_scores(static_cast<std::int64_t>(listing)); });
  ASSERT_TRUE(r.result) << r.result.error();
  auto document = json::parse(r.out);
  ASSERT_TRUE(document);
  EXPECT_EQ((*document)["store"], "app_store");
  ASSERT_EQ((*document)["results"].size(), 1u);
  EXPECT_EQ((*document)["results"][0]["store"], "App Store");
  // Checks the limit from the other side: an App Store listing causes no Google Play search.
  EXPECT_EQ(gp_.request_count("/store/search"), 0u);
}

TEST_F(ScanRunners, RefreshScoresRefusesListingsWithoutUsableKeywords) {
  // Usable means a non-empty JSON array of strings. An object is refused although its value is a
  // string, and in the last case one null spoils the list although \"a\" would do.
  for (const std::string keywords :
       {"[]", "", "not json", "[1,2]", R"({"a":"b"})", "[\"a\",null]"}) {
    SCOPED_TRACE(keywords);
    const auto listing = make_listing("google_play", "en", "N", "", keywords);
    const auto r = capture([&] { return run_refresh_scores(static_cast<std::int64_t>(listing)); });
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(),
              "Listing #" + std::to_string(listing) + " has no target_keywords to refresh.");
    EXPECT_EQ(r.out, "");
  }
  {
    // An empty language would be searched without a store locale and stored as a language.
    const auto listing = make_listing("google_play", "", "N", "", R"(["panda"])");
    const auto r = capture([&] { return run_refresh_scores(static_cast<std::int64_t>(listing)); });
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(),
              "Listing #" + std::to_string(listing) + " has no language to scan in.");
    EXPECT_EQ(r.out, "");
    // The check comes before the opening note, so a refused listing is never announced as being
    // refreshed.
    EXPECT_TRUE(r.own_lines({"Refreshing"}).empty());
  }
  // An unknown and a negative id fail in the lookup itself, with the id repeated as it was passed.
  for (std::int64_t id : {std::int64_t{9999}, std::int64_t{-2}}) {
    const auto r = capture([&] { return run_refresh_scores(id); });
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.result.error(),
              "Listing #" + std::to_string(id) + " not found: Query returned no rows");
    EXPECT_EQ(r.out, "");
  }
  // Checked after every refusal above, so one case that reached a store or saved a scan is enough
  // to fail.
  EXPECT_EQ(scan_count(), 0u);
  EXPECT_EQ(gp_.request_count() + itunes_.request_count(), 0u);
}

// ---- test-ai -------------------------------------------------------------------------------

TEST_F(ScanRunners, TestAiPrintsTheConnectionTestEitherWay) {
  // First the endpoint answers normally. The result is a success and the document reports it as
  // ok.
  auto r = capture([] { return run_test_ai(); });
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.out,
            "{\"message\":\"Connection successful! API is reachable.\",\"status\":\"ok\"}\n");
  EXPECT_THAT(r.own_lines({"Testing"}),
              ElementsAre("Testing AI connection: " + ai_.base_url() + " (model: test-model)"));
  ASSERT_EQ(ai_.model_requests().size(), 1u);
  // The connection test sends the key from the settings, so it tries the same credentials that a
  // scan would use.
  EXPECT_EQ(ai_.model_requests()[0].header("Authorization"), "Bearer sk-settings");

  // The same server now refuses the key, and no settings are changed between the two runs.
  ai_.set_models_reply(FakeAiServer::error(401, "bad key"));
  r = capture([] { return run_test_ai(); });
  ASSERT_FALSE(r.result);
  EXPECT_THAT(r.result.error(), ::testing::StartsWith("API returned 401"));
  json::Json expected = json::Json::object();
  // The failed run still prints a document, and its message must be the same text as the returned
  // error. Building the expected value through the JSON library takes care of any escaping that
  // text may need.
  expected["message"] = r.result.error();
  expected["status"] = "error";
  EXPECT_EQ(r.out, json::to_compact(expected) + "\n");
}

}  // namespace
}  // namespace kavrel::cli
