// A scan started without a project, as the built executable runs it against the loopback
// store world: its competitor rows belong to the project the scan is filed under (the
// default one), and `kavrel delete-project --id 0` ("no project") deletes nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli_env.h"
#include "db/database.h"
#include "json/json.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"

namespace kavrel::test {
namespace {

// The number `sql` counts in the data folder's database.
std::string count(const CliEnv& env, const std::string& sql) {
  auto conn = db::Connection::open((env.data_dir() / db::kDatabaseFileName).string(),
                                   SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(conn) << conn.error().message;
  if (!conn) return {};
  auto n = conn->query_row(sql, [](const db::Row& row) { return row.get<std::int64_t>(0); });
  EXPECT_TRUE(n) << sql << ": " << n.error().message;
  return n ? std::to_string(*n) : std::string();
}

TEST(ProcessProjectZero, CompetitorsOfAScanWithoutAProjectGoWithTheDefaultProjectOnly) {
  FakeStoreWorld stores;
  FakeAiServer ai;
  ai.set_fallback(FakeAiServer::completion("[]"));
  CliEnv env;
  json::Json settings = json::Json::object();
  settings["cliAuthEnabled"] = false;
  settings["apiBaseUrl"] = ai.base_url();
  settings["modelName"] = "model-x";
  env.write_settings(json::to_compact(settings));
  std::map<std::string, std::string> store_env;
  for (const auto& [name, value] : stores.environment()) store_env[name] = value;

  const ProcessResult scan = env.run(
      {"scan", "--idea", "Panda research", "--keywords", "panda game", "--langs", "en"}, store_env);
  ASSERT_EQ(scan.status, 0) << scan.err;
  auto document = json::parse(scan.out);
  ASSERT_TRUE(document) << scan.out;
  const auto scan_id = (*document)["scan_id"].get<std::uint64_t>();

  // Filed under the default project, scan and competitors alike.
  EXPECT_EQ(count(env, "SELECT project_id FROM scans WHERE id = " + std::to_string(scan_id)),
            std::to_string(db::kDefaultProjectId));
  const std::string competitors = count(env, "SELECT COUNT(*) FROM competitor_apps");
  ASSERT_NE(competitors, "0");
  EXPECT_EQ(count(env, "SELECT COUNT(*) FROM competitor_apps WHERE project_id = 1"), competitors);
  {
    auto database = db::Database::init(env.data_dir());
    ASSERT_TRUE(database) << database.error().message;
    auto of_default = database->get_project_competitors(db::kDefaultProjectId);
    ASSERT_TRUE(of_default) << of_default.error().message;
    EXPECT_FALSE(of_default->empty());
  }

  // No project has the id 0: nothing goes.
  const ProcessResult zero = env.run({"delete-project", "--id", "0"});
  ASSERT_EQ(zero.status, 0) << zero.err;
  EXPECT_EQ(zero.out, "{\"deleted\":0}\n");
  EXPECT_EQ(count(env, "SELECT COUNT(*) FROM competitor_apps"), competitors);
  EXPECT_EQ(count(env, "SELECT COUNT(*) FROM scans"), "1");

  // The default project takes its scan with the scan's competitors.
  const ProcessResult one = env.run({"delete-project", "--id", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(count(env, "SELECT COUNT(*) FROM competitor_apps"), "0");
  EXPECT_EQ(count(env, "SELECT COUNT(*) FROM scans"), "0");
}

}  // namespace
}  // namespace kavrel::test
