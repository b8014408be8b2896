// `kavrel scan` as a whole process, the built executable against the fake AI endpoint and
// the loopback store world: a brainstorm that fails leaves nothing to search, and the
// command says so and fails instead of reporting an empty scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/database.h"
#include "json/json.h"
#include "support/child_process.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::test {
namespace {

std::filesystem::path data_dir_of(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / "com.kavrel.app";
}

std::map<std::string, std::string> child_env(const std::filesystem::path& home,
                                             const FakeStoreWorld& stores) {
  std::map<std::string, std::string> env;
  env["HOME"] = home.string();
  env["PATH"] = "/usr/bin:/bin";
  env["NO_COLOR"] = "1";
  // Log events would mix with the progress lines under test on standard error.
  env["KAVREL_LOG"] = "off";
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  // The cookie stage runs the browser before step 1: it reads the store world too.
  for (const auto& [name, value] : stores.environment()) env[name] = value;
  return env;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(ProcessScan, BrainstormThatFailsEndsTheScanWithTheAiFailure) {
  struct Case {
    std::string name;
    Reply reply;
    std::string ai_error;  // the AI client's error text
  };
  const std::vector<Case> cases = {
      {"garbage", Reply::html("<html>We are busy</html>"),
       "Failed to parse AI response JSON: error decoding response body"},
      {"rate limited", Reply::with_status(429, "slow down").header("Retry-After", "0"),
       "brainstorm failed after 3 retries: Rate limited (429), retry after 0s"},
      {"nothing", Reply::json(""),
       "Failed to parse AI response JSON: error decoding response body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStoreWorld stores;
    FakeAiServer ai;
    ai.set_fallback(c.reply);
    TempDir home("kavrel-scan-home-");
    json::Json settings = json::Json::object();
    settings["apiBaseUrl"] = ai.base_url();
    settings["cliAuthEnabled"] = false;
    settings["modelName"] = "model-x";
    write_file(data_dir_of(home.path()) / "settings.json", json::to_compact(settings));

    const ProcessResult r =
        run_process(KAVREL_BINARY, {"scan", "--idea", "todo app", "--langs", "en"},
                    ProcessOptions{.env = child_env(home.path(), stores)});

    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 3u) << r.err;
    // The progress names the brainstorm as what failed, and the command ends with it.
    EXPECT_EQ(lines[lines.size() - 3], "[14%] ERROR: Brainstorm for English failed: " + c.ai_error);
    EXPECT_EQ(lines[lines.size() - 2], "[99%] ERROR: 1 error (brainstorm failed for English)");
    EXPECT_EQ(lines.back(),
              "Error: Brainstorming failed for English; the scan has no keywords to search. Last "
              "error: " +
                  c.ai_error);
    EXPECT_EQ(r.err.find("search errors"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Scan complete"), std::string::npos) << r.err;

    // No store was asked anything, and no scan is left behind.
    EXPECT_EQ(stores.google_play().request_count(FakeStoreWorld::kGpSearchPath), 0u);
    EXPECT_EQ(stores.itunes().request_count(FakeStoreWorld::kItunesSearchPath), 0u);
    EXPECT_GE(ai.chat_count(), 1u);
    auto database = db::Database::init(data_dir_of(home.path()));
    ASSERT_TRUE(database) << database.error().message;
    auto history = database->get_scan_history(std::nullopt);
    ASSERT_TRUE(history) << history.error().message;
    EXPECT_TRUE(history->empty());
  }
}

}  // namespace
}  // namespace kavrel::test
