// A scan that does not run to its end: Ctrl-C (SIGINT) or SIGTERM during `kavrel scan`
// stops it through its cancellation and closes its row; a row left "scanning" by a process
// that died is closed at the next start, while a row whose owner still runs is left alone.
// The scans run the built executable against the loopback store world (the cookie bootstrap
// uses the real browser, so these runs take seconds).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli_env.h"
#include "db/database.h"
#include "json/json.h"
#include "scan_engine/scan_engine.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"
#include "support/fixtures.h"

namespace kavrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGpSearchPage = "gp_search_html/2026_MrAdex77_search_panda_en-us.html";

// Holds the scan's Google Play search until the test lets it go; on its arrival it sends the
// chosen signal to the child, so the signal lands while the scan is searching.
class SignalAtSearch {
 public:
  SignalAtSearch(FakeStoreWorld& stores, int signal) : signal_(signal) {
    stores.google_play().on_handler(
        "GET", std::string(FakeStoreWorld::kGpSearchPath), [this](const RecordedRequest&) {
          if (const int pid = pid_.load(); pid > 0 && !sent_.exchange(true)) ::kill(pid, signal_);
          std::unique_lock lock(mutex_);
          // A safety limit only: the test releases the search as soon as the child says it
          // took the signal in.
          released_cv_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; });
          return Reply::file(real_fixture(kGpSearchPage).string(), "application/octet-stream");
        });
  }
  ~SignalAtSearch() { release(); }

  // For CliEnv::run_watching: learns the child's id, and lets the search go once the child
  // announced the stop.
  void on_stderr(int pid, const std::string& err) {
    pid_.store(pid);
    if (err.find("Stopping the scan (") != std::string::npos) release();
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

  bool sent() const { return sent_.load(); }

 private:
  int signal_;
  std::atomic<int> pid_{0};
  std::atomic<bool> sent_{false};
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

std::map<std::string, std::string> store_env(const FakeStoreWorld& stores) {
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : stores.environment()) env[name] = value;
  return env;
}

void write_settings(const CliEnv& env, const FakeAiServer& ai) {
  json::Json settings = json::Json::object();
  settings["cliAuthEnabled"] = false;
  settings["apiBaseUrl"] = ai.base_url();
  settings["modelName"] = "model-x";
  env.write_settings(json::to_compact(settings));
}

const std::vector<std::string> kScanArgs = {
    "scan", "--idea", "Panda research", "--keywords", "panda game", "--langs", "en"};

std::vector<fs::path> lock_files(const fs::path& data_dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("scan-") && name.ends_with(".lock") && name != "scan-start.lock")
      found.push_back(entry.path());
  }
  return found;
}

std::string last_line(const std::string& text) {
  const std::string trimmed = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

class ProcessInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(ProcessInterrupt, StopsTheScanAndClosesItsRowLikeAStoppedScan) {
  const int signal = GetParam();
  const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  FakeStoreWorld stores;
  FakeAiServer ai;
  CliEnv env;
  write_settings(env, ai);
  SignalAtSearch at_search(stores, signal);

  const ProcessResult r =
      env.run_watching(kScanArgs, store_env(stores),
                       [&](int pid, const std::string& err) { at_search.on_stderr(pid, err); });
  ASSERT_TRUE(at_search.sent()) << r.err;

  // The process ended on its own, with the status a shell gives a process the signal ended.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 128 + signal) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Stopping the scan (" + name + "); send it again to quit at once.\n"),
            std::string::npos)
      << r.err;

  auto database = db::Database::init(env.data_dir());
  ASSERT_TRUE(database);
  auto history = database->get_scan_history(std::nullopt);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  const db::ScanSummary& scan = history->front();
  auto results = database->get_scan_results(scan.id);
  ASSERT_TRUE(results);
  // Closed the way a stopped scan closes: "done" with what it found, "error" without.
  EXPECT_EQ(scan.status, results->empty() ? "error" : "done");
  // ... and marked as stopped, which list-scans shows after the fields it always had.
  EXPECT_TRUE(scan.stopped);
  const ProcessResult listed = env.run({"list-scans"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto document = json::parse_ordered(listed.out);
  ASSERT_TRUE(document) << listed.out;
  ASSERT_EQ(document->size(), 1u);
  EXPECT_EQ((*document)[0]["status"], scan.status);
  EXPECT_EQ((*document)[0]["stopped"], true);
  const std::string id = std::to_string(scan.id);
  EXPECT_EQ(last_line(r.err), results->empty()
                                  ? "Error: Scan #" + id + " stopped by " + name +
                                        " before any result; it is kept with status \"error\"."
                                  : "Error: Scan #" + id + " stopped by " + name +
                                        "; it keeps the " + std::to_string(results->size()) +
                                        " results found so far (status \"done\").");
  // The run gave its claim up.
  EXPECT_TRUE(lock_files(env.data_dir()).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessInterrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGINT ? "SigInt" : "SigTerm");
                         });

TEST(ProcessStaleScan, RowOfAKilledScanIsClosedAtTheNextStart) {
  FakeStoreWorld stores;
  FakeAiServer ai;
  CliEnv env;
  write_settings(env, ai);
  SignalAtSearch at_search(stores, SIGKILL);

  const ProcessResult killed =
      env.run_watching(kScanArgs, store_env(stores),
                       [&](int pid, const std::string& err) { at_search.on_stderr(pid, err); });
  at_search.release();
  ASSERT_EQ(killed.signal, SIGKILL) << killed.err;

  std::uint64_t scan_id = 0;
  {
    auto database = db::Database::init(env.data_dir());
    ASSERT_TRUE(database);
    auto history = database->get_scan_history(std::nullopt);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front().status, "scanning");  // nobody could close it
    scan_id = history->front().id;
  }

  const ProcessResult listed = env.run({"list-scans"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto document = json::parse_ordered(listed.out);
  ASSERT_TRUE(document) << listed.out;
  ASSERT_EQ(document->size(), 1u);
  EXPECT_EQ((*document)[0]["id"].get<std::uint64_t>(), scan_id);
  const bool has_results = (*document)[0]["result_count"].get<std::uint64_t>() > 0;
  EXPECT_EQ((*document)[0]["status"], has_results ? "done" : "error");
  // Killed, not stopped: nothing asked it to stop.
  EXPECT_EQ((*document)[0]["stopped"], false);
  EXPECT_TRUE(lock_files(env.data_dir()).empty());
}

TEST(ProcessStaleScan, RowWhoseOwnerStillRunsIsLeftAlone) {
  CliEnv env;
  env.disable_auth();
  std::uint64_t orphan = 0;
  std::uint64_t owned = 0;
  std::uint64_t finished = 0;
  {
    auto database = db::Database::init(env.data_dir());
    ASSERT_TRUE(database);
    orphan = static_cast<std::uint64_t>(*database->create_scan("orphan", {"en"}, std::nullopt));
    owned = static_cast<std::uint64_t>(*database->create_scan("owned", {"en"}, std::nullopt));
    finished = static_cast<std::uint64_t>(*database->create_scan("done", {"en"}, std::nullopt));
    ASSERT_TRUE(database->update_scan_status(finished, "done"));
  }
  // This test process plays the window application running scan `owned`.
  auto claim = scan_engine::ScanClaim::take(env.data_dir(), owned);
  ASSERT_TRUE(claim) << claim.error();

  const ProcessResult listed = env.run({"list-scans"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto document = json::parse_ordered(listed.out);
  ASSERT_TRUE(document) << listed.out;
  std::map<std::uint64_t, std::string> status;
  for (const auto& scan : *document)
    status[scan["id"].get<std::uint64_t>()] = scan["status"].get<std::string>();
  EXPECT_EQ(status[orphan], "error");
  EXPECT_EQ(status[owned], "scanning");
  EXPECT_EQ(status[finished], "done");

  // Once its owner is gone, the next start closes it too.
  *claim = scan_engine::ScanClaim();
  const ProcessResult again = env.run({"list-scans"});
  ASSERT_EQ(again.status, 0) << again.err;
  auto database = db::Database::init(env.data_dir());
  ASSERT_TRUE(database);
  const auto history = database->get_scan_history(std::nullopt);
  ASSERT_TRUE(history);
  for (const auto& scan : *history) EXPECT_NE(scan.status, "scanning") << scan.id;
}

}  // namespace
}  // namespace kavrel::test
