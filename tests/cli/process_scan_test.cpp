// The built executable's test-ai, and the scanning subcommands' refusals, as whole
// processes: exact standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_env.h"
#include "db/database.h"
#include "json/json.h"
#include "support/fake_ai_server.h"

namespace kavrel::test {
namespace {

// Runs the built executable as a child process through CliEnv and compares its exit status,
// standard output and standard error. test-ai is pointed at a loopback AI endpoint by a settings
// file, written before each run that needs a different address. The refusal cases share one
// prepared database and run in turn. Afterwards the database and the browser marker are inspected
// to show that no refused command stored a scan or started the browser.
std::string settings_for(const std::string& api_base_url) {
  json::Json settings = json::Json::object();
  settings["cliAuthEnabled"] = false;
  settings["apiBaseUrl"] = api_base_url;
  settings["modelName"] = "model-x";
  return json::to_compact(settings);
}

TEST(ProcessTestAi, ReportsTheConnectionTestOnStandardOutput) {
  FakeAiServer ai;
  CliEnv env;
  env.write_settings(settings_for(ai.base_url()));
  const ProcessResult ok = env.run({"test-ai"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out,
            "{\"message\":\"Connection successful! API is reachable.\",\"status\":\"ok\"}\n");
  EXPECT_EQ(ok.err, "Testing AI connection: " + ai.base_url() + " (model: model-x)\n");
  EXPECT_EQ(ai.model_requests().size(), 1u);
  // test-ai needs no database.
  EXPECT_FALSE(std::filesystem::exists(env.data_dir() / "kavrel.db"));

  // Refused by the endpoint, and no endpoint at all: the document says so, then the error.
  ai.set_models_reply(FakeAiServer::error(500, "overloaded"));
  // The first address is the same server, which now answers 500. The second is a loopback port
  // where no server of this test listens, so the connection itself fails.
  for (const std::string& base : {ai.base_url(), std::string("http://127.0.0.1:1/v1")}) {
    SCOPED_TRACE(base);
    env.write_settings(settings_for(base));
    const ProcessResult failed = env.run({"test-ai"});
    EXPECT_EQ(failed.status, 1);
    ASSERT_TRUE(failed.out.ends_with("\n"));
    // Together with the trailing line end above, a count of one means the document takes exactly
    // one line.
    EXPECT_EQ(std::count(failed.out.begin(), failed.out.end(), '\n'), 1);
    // The ordered parse keeps the printed member order, so the first key can be checked below.
    auto document = json::parse_ordered(failed.out);
    ASSERT_TRUE(document) << failed.out;
    ASSERT_EQ(document->size(), 2u);
    EXPECT_EQ(document->begin().key(), "message");
    EXPECT_EQ((*document)["status"], "error");
    const std::string message = (*document)["message"].get<std::string>();
    EXPECT_TRUE(
        message.starts_with(base == ai.base_url() ? "API returned 500" : "Connection failed: "))
        << message;
    // The expected error is built from the printed message, because the tail of a connection
    // failure is not fixed here. Both streams must carry the same text.
    EXPECT_EQ(failed.err,
              "Testing AI connection: " + base + " (model: model-x)\nError: " + message + "\n");
  }
}

TEST(ProcessScanRefusals, FailBeforeScanningWithNothingOnStandardOutput) {
  CliEnv env;
  env.use_marking_browser();
  std::uint64_t listing_id = 0;
  {
    // The block ends this database handle before the child processes open the same directory.
    auto database = db::Database::init(env.data_dir());
    ASSERT_TRUE(database) << database.error().message;
    db::StoreListing listing;
    listing.store = "google_play";
    listing.language = "en";
    listing.app_name = "Notes";
    // The listing exists but its keywords cannot be parsed, so refresh-scores gets past the lookup
    // and is refused for the keywords instead.
    listing.target_keywords = "not json";
    auto created = database->create_listing(listing);
    ASSERT_TRUE(created) << created.error().message;
    listing_id = created->id;
  }
  const std::string id = std::to_string(listing_id);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"scan"}, "Error: Provide --idea or --listing-id.\n"},
      {{"scan", "--idea", "notes", "--langs", "en,,de"},
       "Error: The language list \"en,,de\" has an empty language code. Pass comma-separated "
       "codes, e.g. --langs \"ja,en,de\".\n"},
      {{"scan", "--listing-id", "42"}, "Error: Listing #42 not found: Query returned no rows\n"},
      {{"rescan", "--scan-id", "3"}, "Error: Scan #3 not found\n"},
      // An unknown project is refused before the AI check and the browser.
      {{"scan", "--idea", "notes", "--project-id", "424242"}, "Error: Project #424242 not found\n"},
      {{"scan", "--idea", "notes", "--project-id=-3"}, "Error: Project #-3 not found\n"},
      {{"refresh-scores", "--listing-id", "42"},
       "Error: Listing #42 not found: Query returned no rows\n"},
      {{"refresh-scores", "--listing-id", id},
       "Error: Listing #" + id + " has no target_keywords to refresh.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args.back() : ""));
    const ProcessResult r = env.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  auto database = db::Database::init(env.data_dir());
  ASSERT_TRUE(database);
  // Checked once after the loop: a single case that created a scan row would make the history
  // non-empty.
  EXPECT_TRUE(database->get_scan_history(std::nullopt)->empty());
  EXPECT_FALSE(std::filesystem::exists(env.browser_marker()));
}

}  // namespace
}  // namespace kavrel::test
