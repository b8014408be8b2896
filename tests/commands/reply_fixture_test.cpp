// The front end's page tests answer commands from a fixture of back-end replies. This test
// holds that fixture to what the commands really send for the same database, so a change of a
// reply's form shows up here instead of as a page that silently misreads it. To write the
// fixture anew after a deliberate change: KAVREL_WRITE_REPLY_FIXTURE=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "command_env.h"
#include "db/database.h"
#include "json/json.h"
#include "support/fixtures.h"

namespace kavrel::commands {
namespace {

using testing::CommandEnv;

const std::filesystem::path kFixture = "../../frontend/src/testing/backendReplies/twoScans.json";

db::KeywordResult panda(const std::string& store, std::uint8_t score, double volume,
                        double difficulty) {
  db::KeywordResult r;
  r.language = "en";
  r.english_keyword = "panda";
  r.translated_keyword = "panda";
  r.opportunity_score = score;
  r.score_label = score > 70 ? "HIGH opportunity" : "MEDIUM opportunity";
  r.top_app_titles = {"Panda Stickers", "Bamboo Friends"};
  r.top_app_urls = std::vector<std::optional<std::string>>{
      std::string("https://play.google.com/store/apps/details?id=com.panda"), std::nullopt};
  r.store = store;
  r.volume_score = volume;
  r.difficulty_score = difficulty;
  return r;
}

json::Json reply(CommandEnv& env, const std::string& name, const std::string& args) {
  const auto answer = env.call(name, args);
  EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
  auto parsed = json::parse(answer.text);
  EXPECT_TRUE(parsed.has_value()) << name;
  return parsed ? *parsed : json::Json();
}

// Two scans of "panda" a day apart, each in both stores, and "bamboo" in the second only. The
// figures are the ones the page tests work by hand: Google Play 58 -> 70 (+12), App Store
// 78 -> 24 (-54).
TEST(ReplyFixture, TwoScansOfOneKeywordAsTheCommandsSendThem) {
  CommandEnv env;
  db::Database& db = env.database();
  const auto first = static_cast<std::uint64_t>(
      db.create_scan("A panda sticker app", {"en"}, std::nullopt).value());
  const auto second = static_cast<std::uint64_t>(
      db.create_scan("A panda sticker app", {"en"}, std::nullopt).value());
  ASSERT_TRUE(db.save_seed_keywords(second, {"panda", " bamboo ", "", "zoo"}).has_value());
  const std::pair<std::uint64_t, db::KeywordResult> results[] = {
      {first, panda("Google Play", 58, 15, 11)},
      {first, panda("App Store", 78, 5, 29)},
      {second, panda("Google Play", 70, 15, 11)},
      {second, panda("App Store", 24, 5, 29)},
  };
  for (const auto& [scan, result] : results) {
    ASSERT_TRUE(db.save_keyword_result(scan, result).has_value());
    ASSERT_TRUE(db.save_rank_entry(result.translated_keyword, result.language, result.store,
                                   result.opportunity_score, scan)
                    .has_value());
  }
  db::KeywordResult bamboo = panda("Google Play", 40, 20, 60);
  bamboo.english_keyword = bamboo.translated_keyword = "bamboo";
  bamboo.top_app_titles.clear();
  bamboo.top_app_urls.reset();
  ASSERT_TRUE(db.save_keyword_result(second, bamboo).has_value());
  for (const auto scan : {first, second}) ASSERT_TRUE(db.update_scan_status(scan, "done"));
  // Fixed times a day apart, for the scans and for their rank entries.
  auto conn =
      db::Connection::open((env.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(conn->execute_batch(
                      "UPDATE scans SET timestamp = '2026-03-0' || id || ' 09:00:00';"
                      "UPDATE rank_history SET scanned_at = '2026-03-0' || scan_id || ' 09:05:00';")
                  .has_value());

  const std::string one = std::to_string(first), two = std::to_string(second);
  json::Json replies = {
      {"_about",
       "Replies of the back end for two stored scans; written by "
       "tests/commands/reply_fixture_test.cpp, which checks them against the commands."},
      {"cmd_get_scan_history", reply(env, "cmd_get_scan_history", "{}")},
      {"cmd_get_detailed_scan",
       {{one, reply(env, "cmd_get_detailed_scan", R"({"scanId":)" + one + "}")},
        {two, reply(env, "cmd_get_detailed_scan", R"({"scanId":)" + two + "}")}}},
      {"cmd_get_scan_meta",
       {{one, reply(env, "cmd_get_scan_meta", R"({"scanId":)" + one + "}")},
        {two, reply(env, "cmd_get_scan_meta", R"({"scanId":)" + two + "}")}}},
      {"cmd_get_review_insights",
       reply(env, "cmd_get_review_insights", R"({"scanId":)" + two + "}")},
      {"cmd_get_competitor_apps",
       reply(env, "cmd_get_competitor_apps", R"({"scanId":)" + two + "}")},
      {"cmd_get_top_movers", reply(env, "cmd_get_top_movers", R"({"limit":200})")},
      {"cmd_get_keyword_trend",
       reply(env, "cmd_get_keyword_trend", R"({"keyword":"panda","language":"en"})")},
      {"cmd_get_rank_history",
       {{"Google Play", reply(env, "cmd_get_rank_history",
                              R"({"keyword":"panda","language":"en","store":"Google Play"})")},
        {"App Store", reply(env, "cmd_get_rank_history",
                            R"({"keyword":"panda","language":"en","store":"App Store"})")}}},
  };

  const auto path = test::test_fixture(kFixture);
  if (const char* write = std::getenv("KAVREL_WRITE_REPLY_FIXTURE"); write && *write) {
    ASSERT_TRUE(test::write_file(path, json::to_pretty(replies) + "\n"));
    return;
  }
  auto stored = json::parse(test::read_file(path));
  ASSERT_TRUE(stored.has_value()) << path;
  EXPECT_EQ(*stored, replies) << "the page tests' fixture differs from the commands' replies; "
                                 "write it anew with KAVREL_WRITE_REPLY_FIXTURE=1 and check "
                                 "the page tests\n"
                              << json::to_pretty(replies);
}

}  // namespace
}  // namespace kavrel::commands
