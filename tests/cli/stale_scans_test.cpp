// The start-up sweep of scan rows left "scanning", in process: which rows it closes, how,
// and when it stays out of the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "db/database.h"
#include "scan_engine/scan_engine.h"
#include "support/temp_dir.h"

namespace kavrel::scan_engine {
namespace {

namespace fs = std::filesystem;

class StaleScans : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::init(dir.path());
    ASSERT_TRUE(opened) << opened.error().message;
    database.emplace(std::move(*opened));
  }

  std::uint64_t scan(const std::string& idea) {
    auto id = database->create_scan(idea, {"en"}, std::nullopt);
    EXPECT_TRUE(id);
    return static_cast<std::uint64_t>(id.value_or(0));
  }

  void add_result(std::uint64_t scan_id) {
    db::KeywordResult result;
    result.language = "en";
    result.english_keyword = result.translated_keyword = "notes";
    result.store = "Google Play";
    ASSERT_TRUE(database->save_keyword_result(scan_id, result));
  }

  std::map<std::uint64_t, std::string> statuses() {
    std::map<std::uint64_t, std::string> out;
    const auto history = database->get_scan_history(std::nullopt);
    EXPECT_TRUE(history);
    for (const auto& s : history.value_or(std::vector<db::ScanSummary>{})) out[s.id] = s.status;
    return out;
  }

  test::TempDir dir{"kavrel-stale-scans-"};
  std::optional<db::Database> database;
};

TEST_F(StaleScans, ClosesUnclaimedRowsLikeStoppedScansAndLeavesTheRest) {
  const auto empty = scan("no results");
  const auto found = scan("with results");
  add_result(found);
  const auto running = scan("still running");
  const auto finished = scan("finished");
  ASSERT_TRUE(database->update_scan_status(finished, "error"));
  auto claim = ScanClaim::take(dir.path(), running);
  ASSERT_TRUE(claim) << claim.error();

  auto closed = close_orphaned_scans(*database);
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, 2u);
  EXPECT_EQ(statuses(),
            (std::map<std::uint64_t, std::string>{
                {empty, "error"}, {found, "done"}, {running, "scanning"}, {finished, "error"}}));
  EXPECT_FALSE(fs::exists(scan_lock_path(dir.path(), empty)));
  EXPECT_TRUE(fs::exists(scan_lock_path(dir.path(), running)));

  // A claim can't be taken twice, even within one process.
  EXPECT_FALSE(ScanClaim::take(dir.path(), running));

  // Given up (its owner ended): closed by the next sweep, and the file is gone.
  *claim = ScanClaim();
  EXPECT_FALSE(fs::exists(scan_lock_path(dir.path(), running)));
  EXPECT_EQ(close_orphaned_scans(*database), 1u);
  EXPECT_EQ(statuses()[running], "error");
  EXPECT_EQ(close_orphaned_scans(*database), 0u);
}

TEST_F(StaleScans, WaitsForALaterStartWhileAScanIsBeingCreated) {
  const auto orphan = scan("orphan");
  // Another process holds the start lock: it is between inserting its row and claiming it.
  const int fd = ::open((dir.path() / kScanStartLockName).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(close_orphaned_scans(*database), 0u);
  EXPECT_EQ(statuses()[orphan], "scanning");
  ::close(fd);
  EXPECT_EQ(close_orphaned_scans(*database), 1u);
  EXPECT_EQ(statuses()[orphan], "error");
}

TEST_F(StaleScans, CreatedScansAreClaimedUntilTheClaimGoes) {
  ClaimedScan created = create_claimed_scan(
      *database, [&] { return database->create_scan("new", {"en"}, std::nullopt); });
  ASSERT_TRUE(created.id);
  ASSERT_TRUE(created.claim.held());
  const auto id = static_cast<std::uint64_t>(*created.id);
  const auto perms = fs::status(scan_lock_path(dir.path(), id)).permissions();
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(close_orphaned_scans(*database), 0u);
  EXPECT_EQ(statuses()[id], "scanning");

  // A failed insert claims nothing.
  ClaimedScan failed = create_claimed_scan(
      *database, [] { return db::Result<std::int64_t>(std::unexpected(db::Error::no_rows())); });
  EXPECT_FALSE(failed.id);
  EXPECT_FALSE(failed.claim.held());
}

TEST_F(StaleScans, CloseInterruptedScanTouchesOnlyRowsStillScanning) {
  const auto done = scan("done");
  ASSERT_TRUE(database->update_scan_status(done, "done"));
  EXPECT_EQ(database->close_interrupted_scan(done), false);
  EXPECT_EQ(database->close_interrupted_scan(9999), false);
  EXPECT_EQ(statuses()[done], "done");
  EXPECT_EQ(database->database_folder(), dir.path());
}

}  // namespace
}  // namespace kavrel::scan_engine
