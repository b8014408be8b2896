// The record of refused codes on its own, with an injected clock: what counts as five
// refusals within a minute, how long the lock-out lasts, and that the record is shared by
// every opener (each run is a process of its own) one at a time.
#include "cli/otp_refusals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "runtime/fakes.h"
#include "support/temp_dir.h"

namespace kavrel::cli {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::int64_t kStart = 1'700'000'000;

class Refusals : public ::testing::Test {
 protected:
  void SetUp() override { clock.set_now(runtime::SystemTime(seconds(kStart))); }

  OtpRefusals open() {
    auto record = OtpRefusals::open(dir.path(), clock);
    EXPECT_TRUE(record) << record.error();
    return std::move(*record);
  }

  // One run: opens the record, refuses a code, closes it.
  void refuse_one() { ASSERT_TRUE(open().record()); }

  std::string file_text() const {
    std::ifstream in(dir.path() / kRefusalFileName);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  test::TempDir dir{"kavrel-refusals-"};
  runtime::FakeClock clock;
};

TEST_F(Refusals, FiveWithinAMinuteLockForAMinuteAfterTheFifth) {
  for (int i = 0; i < 4; ++i) {
    refuse_one();
    clock.advance(seconds(14));
  }
  EXPECT_EQ(open().locked_for(), std::nullopt);  // four are not enough
  refuse_one();                                  // the fifth, 56 s after the first
  EXPECT_EQ(open().locked_for(), seconds(60));
  clock.advance(milliseconds(59'001));
  EXPECT_EQ(open().locked_for(), seconds(1));
  clock.advance(milliseconds(999));
  EXPECT_EQ(open().locked_for(), std::nullopt);
}

TEST_F(Refusals, FiveSpreadOverAMinuteOrMoreDoNotLock) {
  for (int i = 0; i < 5; ++i) {
    refuse_one();
    clock.advance(seconds(15));  // the fifth comes exactly a minute after the first
  }
  clock.set_now(clock.now() - seconds(15));
  EXPECT_EQ(open().locked_for(), std::nullopt);
}

TEST_F(Refusals, TheRecordKeepsOnlyTheLatestFiveForItsOwner) {
  for (int i = 0; i < 8; ++i) {
    refuse_one();
    clock.advance(seconds(1));
  }
  std::string expected;
  for (int i = 3; i < 8; ++i) expected += std::to_string((kStart + i) * 1000) + "\n";
  EXPECT_EQ(file_text(), expected);
  const auto perms = fs::status(dir.path() / kRefusalFileName).permissions();
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Refusals, ADamagedRecordForgetsInsteadOfBlocking) {
  std::ofstream(dir.path() / kRefusalFileName) << "garbage\n"
                                               << (kStart * 1000) << "x\n\n-\n"
                                               << std::string(10000, '9') << "\n";
  OtpRefusals record = open();
  EXPECT_EQ(record.locked_for(), std::nullopt);
  ASSERT_TRUE(record.record());
  EXPECT_EQ(file_text(), std::to_string(kStart * 1000) + "\n");
}

TEST_F(Refusals, ARecordFromAClockFarAheadIsNotHeldAgainstTheUser) {
  clock.advance(std::chrono::hours(24));
  for (int i = 0; i < 5; ++i) refuse_one();
  EXPECT_EQ(open().locked_for(), seconds(60));
  clock.set_now(runtime::SystemTime(seconds(kStart)));  // the clock was put right
  EXPECT_EQ(open().locked_for(), std::nullopt);
}

TEST_F(Refusals, OneOpenerAtATime) {
  OtpRefusals first = open();
  const int fd = ::open((dir.path() / kRefusalFileName).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);  // held by `first`
  {
    OtpRefusals moved = std::move(first);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // released with its holder
  ::close(fd);
}

TEST_F(Refusals, AFolderThatCannotHoldTheRecordIsAnError) {
  auto record = OtpRefusals::open(dir.path() / "missing", clock);
  ASSERT_FALSE(record);
  EXPECT_TRUE(
      record.error().starts_with((dir.path() / "missing" / kRefusalFileName).string() + ": open: "))
      << record.error();
}

}  // namespace
}  // namespace kavrel::cli
