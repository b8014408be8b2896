// Scan history and analytics commands through the dispatcher, over a real database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command_env.h"
#include "commands/record_commands.h"
#include "db/database.h"
#include "json/json.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CommandEnv;

// Runs the scan, rank, trend, analytics, insight and competitor commands by name with JSON
// argument text, then checks the replies. Rows go in directly through the database that `env_`
// holds, and the commands read them back from the same one, so a test decides exactly which scans
// and scores exist. Replies are compared as whole text where key order, nulls or error wording
// matter, and otherwise pass through `ok`, which parses them. Scans have to be created before
// their results, because the ids they return tie the later rows to them.
db::KeywordResult result(std::string keyword, std::string language, std::uint8_t score,
                         std::string store = "App Store") {
  db::KeywordResult r;
  r.language = std::move(language);
  // Copied before the next line moves from `keyword`; with the two lines swapped, this field would
  // read a moved-from string.
  r.english_keyword = keyword;
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  // The label follows from the score, so a row stays consistent: 75 gives the HIGH text, 40 the
  // LOW one.
  r.score_label = score >= 70 ? "HIGH opportunity" : "LOW opportunity";
  r.store = std::move(store);
  return r;
}

// The reply of a call that must succeed, parsed.
json::Json ok(CommandEnv& env, const std::string& name, const std::string& args = "{}") {
  const Answer a = env.call(name, args);
  EXPECT_TRUE(a.ok) << name << ": " << a.text;
  // EXPECT_TRUE records the failure but does not stop, so JSON null is returned here rather than
  // trying to parse an error message as JSON.
  if (!a.ok) return nullptr;
  return json::parse(a.text).value();
}

class HistoryCommands : public ::testing::Test {
 protected:
  db::Database& db() { return env_.database(); }

  std::uint64_t scan(const std::string& idea, std::optional<std::uint64_t> project = std::nullopt) {
    // The two languages are fixed for every scan made here, which is why the metadata reply shows
    // "en,de".
    auto id = db().create_scan(idea, {"en", "de"}, project);
    EXPECT_TRUE(id.has_value());
    return static_cast<std::uint64_t>(*id);
  }

  // GoogleTest builds a new fixture object for each test, so counts such as "two scans" start from
  // an empty database and do not depend on test order.
  CommandEnv env_;
};

TEST(SeedKeywords, SplitAtCommasTrimmedWithEmptyPiecesKept) {
  struct Case {
    std::string seeds;
    std::vector<std::string> keywords;
  };
  // The piece count is the number of commas plus one: "a,,b" has two commas and gives three
  // pieces. The empty string is the exception and gives none, while two blanks still count as one
  // piece that trims to nothing. The zero-width space in the last case lacks the White_Space
  // property, so it stays attached to "run".
  const std::vector<Case> cases = {
      {"", {}},
      {"fitness", {"fitness"}},
      {"a,b", {"a", "b"}},
      {" a , b ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {"  ", {""}},
      {"a,", {"a", ""}},
      // Unicode White_Space (no-break space, ideographic space) is trimmed too.
      {"\u00a0yoga\u3000,\tpilates\n", {"yoga", "pilates"}},
      {"run\u200b", {"run\u200b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seeds);
    EXPECT_EQ(split_seed_keywords(c.seeds), c.keywords);
  }
}

TEST_F(HistoryCommands, ScanMetaInCamelCaseWithSeedList) {
  const auto id = scan("habit tracker");
  // Comparing the whole text pins the key names and their order, and shows that a scan without
  // saved seeds answers an empty list rather than null.
  EXPECT_EQ(
      env_.call("cmd_get_scan_meta", R"({"scanId":)" + std::to_string(id) + "}"),
      (Answer{true, R"({"appIdea":"habit tracker","chosenLanguages":"en,de","seedKeywords":[]})"}));
  // Four seeds go in and four come back: the blanks around "streak" are gone, but the empty one
  // keeps its place.
  ASSERT_TRUE(db().save_seed_keywords(id, {"habit", " streak ", "", "goals"}).has_value());
  EXPECT_EQ(
      ok(env_, "cmd_get_scan_meta", R"({"scanId":)" + std::to_string(id) + "}")["seedKeywords"],
      (json::Json{"habit", "streak", "", "goals"}));
  // An unknown scan is an error here, unlike `cmd_get_detailed_scan`, which answers an empty array
  // for a scan that is gone.
  EXPECT_EQ(env_.call("cmd_get_scan_meta", R"({"scanId":999})"),
            (Answer{false, "Query returned no rows"}));
}

TEST_F(HistoryCommands, HistoryBriefAndDeleteTwice) {
  // The scan without a project makes the default project first.
  const auto a = scan("first");
  const auto project = db().create_project("P", "").value();
  const auto b = scan("second", project);
  ASSERT_TRUE(db().save_keyword_result(b, result("x", "en", 80)).has_value());
  ASSERT_TRUE(db().save_keyword_result(b, result("x", "de", 30)).has_value());
  ASSERT_TRUE(db().update_scan_status(b, "done").has_value());

  // Without a project the history spans both projects, with the later scan first.
  const json::Json all = ok(env_, "cmd_get_scan_history");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], b);
  EXPECT_EQ(all[1]["id"], a);
  // An explicit null has to mean the same as leaving the argument out.
  EXPECT_EQ(ok(env_, "cmd_get_scan_history", R"({"projectId":null})"), all);
  // Keys in record order.
  std::vector<std::string> keys;
  const Answer raw =
      env_.call("cmd_get_scan_history", R"({"projectId":)" + std::to_string(project) + "}");
  // The ordered parse keeps the keys as they stand in the reply, which the key check below depends
  // on.
  const auto ordered = json::parse_ordered(raw.text).value();
  ASSERT_EQ(ordered.size(), 1u);
  for (const auto& [k, v] : ordered[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "timestamp", "app_idea", "chosen_languages",
                                            "result_count", "error_count", "status", "stopped"}));
  // One keyword in two languages makes two results, so "x" in en and de counts as 2.
  EXPECT_EQ(ordered[0]["result_count"], 2);
  EXPECT_EQ(ordered[0]["status"], "done");
  EXPECT_EQ(ordered[0]["stopped"], false);

  const json::Json brief = ok(env_, "cmd_get_all_scans_brief");
  ASSERT_EQ(brief.size(), 2u);
  EXPECT_EQ(brief[0].size(), 3u);
  EXPECT_EQ(brief[0]["app_idea"], "second");

  const std::string args = R"({"scanId":)" + std::to_string(b) + "}";
  // Deleting is repeatable: the second call still succeeds, and its `false` says that no scan was
  // there to remove.
  EXPECT_EQ(env_.call("cmd_delete_scan", args), (Answer{true, "true"}));
  EXPECT_EQ(env_.call("cmd_delete_scan", args), (Answer{true, "false"}));
  // The two results saved for the scan are no longer reachable through its id either.
  EXPECT_EQ(ok(env_, "cmd_get_detailed_scan", args), json::Json::array());
}

TEST_F(HistoryCommands, DetailedScanRankAndTrend) {
  const auto first = scan("one");
  const auto second = scan("two");
  ASSERT_TRUE(db().save_keyword_result(first, result("sleep", "en", 40)).has_value());
  ASSERT_TRUE(db().save_keyword_result(second, result("sleep", "en", 75)).has_value());
  ASSERT_TRUE(db().save_keyword_result(second, result("nap", "en", 90)).has_value());
  // Rank entries are saved separately from keyword results. "nap" gets a result but no rank entry,
  // so it appears in the detailed scan and not in the rank changes.
  ASSERT_TRUE(db().save_rank_entry("sleep", "en", "App Store", 40, first).has_value());
  ASSERT_TRUE(db().save_rank_entry("sleep", "en", "App Store", 75, second).has_value());

  const json::Json detailed =
      ok(env_, "cmd_get_detailed_scan", R"({"scanId":)" + std::to_string(second) + "}");
  ASSERT_EQ(detailed.size(), 2u);
  EXPECT_EQ(detailed[0]["translated_keyword"], "nap");  // highest score first
  // Absent optionals of a keyword result are left out, not null.
  EXPECT_FALSE(detailed[0].contains("avg_rating"));

  const json::Json history = ok(env_, "cmd_get_rank_history",
                                R"({"keyword":"sleep","language":"en","store":"App Store"})");
  // Rank history runs from oldest to newest: 40 from the first scan, then 75 from the second.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["position"], 40);
  EXPECT_EQ(history[1]["scan_id"], second);
  // The keyword match is case-sensitive, and a keyword without entries gives an empty list, not an
  // error.
  EXPECT_EQ(ok(env_, "cmd_get_rank_history",
               R"({"keyword":"Sleep","language":"en","store":"App Store"})"),
            json::Json::array());

  // With no earlier entry to compare against, the delta is 0 and `is_new` is what tells this apart
  // from an unchanged position.
  EXPECT_EQ(
      env_.call("cmd_get_rank_changes_for_scan", R"({"scanId":)" + std::to_string(first) + "}"),
      (Answer{
          true,
          R"([{"keyword":"sleep","language":"en","store":"App Store","position":40,"delta":0,"is_new":true}])"}));
  // The delta is the new position minus the previous one, 75 - 40 = 35, so a rise in the number is
  // positive.
  EXPECT_EQ(
      env_.call("cmd_get_rank_changes_for_scan", R"({"scanId":)" + std::to_string(second) + "}"),
      (Answer{
          true,
          R"([{"keyword":"sleep","language":"en","store":"App Store","position":75,"delta":35,"is_new":false}])"}));

  // The trend takes no store argument and reads the scores of the keyword results, again oldest
  // first.
  const json::Json trend =
      ok(env_, "cmd_get_keyword_trend", R"({"keyword":"sleep","language":"en"})");
  ASSERT_EQ(trend.size(), 2u);
  EXPECT_EQ(trend[0]["score"], 40);
  EXPECT_EQ(trend[1]["score"], 75);
  EXPECT_EQ(trend[1]["scan_id"], second);
}

TEST_F(HistoryCommands, TopMoversLimits) {
  const auto first = scan("one");
  const auto second = scan("two");
  // Make the second scan the newer one by time too.
  for (int i = 0; i < 12; ++i) {
    // Twelve keywords exceed the default limit of ten, so the cut is visible. Their gains differ,
    // from 10 for k0 (10 to 20) up to 21 for k11 (10 to 31), which leaves no ties in the order.
    const std::string k = "k" + std::to_string(i);
    ASSERT_TRUE(db().save_keyword_result(first, result(k, "en", 10)).has_value());
    ASSERT_TRUE(db().save_keyword_result(second, result(k, "en", static_cast<std::uint8_t>(20 + i)))
                    .has_value());
  }
  // A second connection to the same file runs the raw UPDATE. Moving the first scan back to 2020
  // settles which scan is the latest even if both were created within one second.
  auto conn =
      db::Connection::open((env_.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(
      conn->execute("UPDATE scans SET timestamp = '2020-01-01 00:00:00' WHERE id = ?1", first)
          .has_value());

  EXPECT_EQ(ok(env_, "cmd_get_top_movers").size(), kDefaultTopMoversLimit);
  // Null falls back to the default just as a missing limit does; the literal 10 also pins the
  // value of the constant.
  EXPECT_EQ(ok(env_, "cmd_get_top_movers", R"({"limit":null,"projectId":null})").size(), 10u);
  // Zero is a real limit and must not be taken for "not given".
  EXPECT_EQ(ok(env_, "cmd_get_top_movers", R"({"limit":0})"), json::Json::array());
  const json::Json three = ok(env_, "cmd_get_top_movers", R"({"limit":3})");
  ASSERT_EQ(three.size(), 3u);
  // The largest gain leads: k11 went from 10 to 20 + 11 = 31, a delta of 21.
  EXPECT_EQ(three[0], (json::Json{{"keyword", "k11"},
                                  {"language", "en"},
                                  {"latest_score", 31},
                                  {"prev_score", 10},
                                  {"delta", 21},
                                  {"store", "App Store"},
                                  {"latest_scan_id", second}}));
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. It has to be refused, since
  // cutting it to 32 bits would turn it into a limit of 0.
  EXPECT_EQ(env_.call("cmd_get_top_movers", R"({"limit":4294967296})").ok, false);
  EXPECT_EQ(env_.call("cmd_get_top_movers", R"({"limit":-1})").ok, false);
}

TEST_F(HistoryCommands, AnalyticsOnAnEmptyDatabaseAndWithResults) {
  // With no rows to average, the reply still carries the number 0.0, written with its decimal,
  // instead of null.
  EXPECT_EQ(
      env_.call("cmd_get_analytics", "{}"),
      (Answer{true, R"({"total_scans":0,"total_keywords":0,"avg_score":0.0,"top_keywords":[],)"
                    R"("language_dist":[],"score_high":0,"score_medium":0,"score_low":0})"}));
  const auto id = scan("one");
  ASSERT_TRUE(db().save_keyword_result(id, result("a", "en", 80)).has_value());
  ASSERT_TRUE(db().save_keyword_result(id, result("b", "de", 20)).has_value());
  const json::Json all = ok(env_, "cmd_get_analytics", R"({"projectId":null,"language":null})");
  EXPECT_EQ(all["total_scans"], 1);
  EXPECT_EQ(all["total_keywords"], 2);
  // (80 + 20) / 2 = 50; the same two scores fall into the high and low bands and leave medium
  // empty.
  EXPECT_EQ(all["avg_score"], 50.0);
  EXPECT_EQ(all["score_high"], 1);
  EXPECT_EQ(all["score_low"], 1);
  const json::Json de = ok(env_, "cmd_get_analytics", R"({"language":"de"})");
  // The language filter narrows the keywords from two to one, while the scan still counts because
  // it has a German result.
  EXPECT_EQ(de["total_scans"], 1);
  EXPECT_EQ(de["total_keywords"], 1);
  // The outer braces list the array's elements and the inner ones form a single object, so this is
  // an array holding one language entry.
  EXPECT_EQ(de["language_dist"], (json::Json::array({{{"count", 1}, {"language", "de"}}})));
}

TEST_F(HistoryCommands, InsightsAndCompetitors) {
  const auto project = db().create_project("P", "").value();
  const auto id = scan("one", project);
  db::ReviewInsight insight;
  insight.label = "Sync";
  insight.description = "Loses data";
  insight.severity = "high";
  insight.keywords = {"sync"};
  insight.source_apps = {"App A"};
  ASSERT_TRUE(db().save_review_insight(id, insight).has_value());
  EXPECT_EQ(env_.call("cmd_get_review_insights", R"({"scanId":)" + std::to_string(id) + "}"),
            (Answer{true, R"([{"label":"Sync","description":"Loses data","severity":"high",)"
                          R"("keywords":["sync"],"source_apps":["App A"]}])"}));

  // A rating that is not a finite number is written as null.
  ASSERT_TRUE(db().save_competitor_app(id, "com.b", "Beta", "Google Play", "", std::nullopt,
                                       std::numeric_limits<double>::quiet_NaN(), 10, std::nullopt,
                                       std::nullopt, std::nullopt, "en", project)
                  .has_value());
  // Alpha is saved after Beta but comes first in the reply, so the order is not that of saving.
  ASSERT_TRUE(db().save_competitor_app(id, "com.a", "Alpha", "Google Play", "Tracks", "Dev", 4.5,
                                       std::nullopt, "1K+", "Health", "https://x.test/a", "en",
                                       project)
                  .has_value());
  // Absent competitor fields are written as null, whereas keyword results leave them out. An empty
  // description stays an empty string.
  EXPECT_EQ(
      env_.call("cmd_get_competitor_apps", R"({"scanId":)" + std::to_string(id) + "}"),
      (Answer{true,
              R"([{"app_id":"com.a","name":"Alpha","store":"Google Play","description":"Tracks",)"
              R"("developer":"Dev","avg_rating":4.5,"rating_count":null,"download_count":"1K+",)"
              R"("category":"Health","store_url":"https://x.test/a","language":"en"},)"
              R"({"app_id":"com.b","name":"Beta","store":"Google Play","description":"",)"
              R"("developer":null,"avg_rating":null,"rating_count":10,"download_count":null,)"
              R"("category":null,"store_url":null,"language":"en"}])"}));
  const json::Json project_apps =
      ok(env_, "cmd_get_project_competitors", R"({"projectId":)" + std::to_string(project) + "}");
  ASSERT_EQ(project_apps.size(), 2u);
  // The project view can mix apps from several scans, so its entries also carry the scan id.
  EXPECT_EQ(project_apps[0]["scan_id"], id);
  // Beta is listed because its description is empty; Alpha has "Tracks" and is skipped.
  EXPECT_EQ(
      env_.call("cmd_get_competitors_without_description",
                R"({"projectId":)" + std::to_string(project) + "}"),
      (Answer{true,
              R"([{"scan_id":)" + std::to_string(id) +
                  R"(,"app_id":"com.b","name":"Beta","store":"Google Play","language":"en"}])"}));
}

TEST_F(HistoryCommands, ArgumentRefusals) {
  EXPECT_EQ(env_.call("cmd_get_scan_meta", "{}"),
            (Answer{false,
                    "invalid args `scanId` for command `cmd_get_scan_meta`: command "
                    "cmd_get_scan_meta missing required key scanId"}));
  // A negative id is refused while the arguments are read, so no delete is attempted with a
  // wrapped-around number.
  EXPECT_EQ(env_.call("cmd_delete_scan", R"({"scanId":-1})"),
            (Answer{false,
                    "invalid args `scanId` for command `cmd_delete_scan`: invalid value: "
                    "integer `-1`, expected u64"}));
  // `store` is left out, and it has no default: the call fails rather than searching across
  // stores.
  EXPECT_FALSE(env_.call("cmd_get_rank_history", R"({"keyword":"a","language":"en"})").ok);
}

// Without a database in the shared state every database command gives the same plain text.
TEST(RecordCommandsWithoutDatabase, AnswerTheUnmanagedStateText) {
  // Declared before the shell so that it is destroyed after it, which keeps the directory alive as
  // long as the shell may use it.
  test::TempDir dir;
  platform::ShellConfig config;
  // The dispatcher is the one thing wired in; no database is put into the shell's state.
  config.on_command = dispatch_command;
  platform::FakeShell shell(std::move(config), dir.path());
  for (const char* name :
       {"cmd_get_scan_history", "cmd_import_data", "cmd_save_listing", "cmd_get_favorites"}) {
    // `cmd_save_listing` gets no `listing` here and still answers about `db`, so the state is
    // looked up before the arguments are checked.
    EXPECT_EQ(
        shell.call(name, "{}"),
        (Answer{false, std::string("state not managed for field `db` on command `") + name + "`"}));
  }
}

}  // namespace
}  // namespace kavrel::commands
