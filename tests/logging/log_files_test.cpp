#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "logging/log.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::logging {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A file in the log folder with a modification time `age_seconds` in the past (so the
// order newest-first is under the test's control).
fs::path put(const TempDir& data, const std::string& name, const std::string& content,
             int age_seconds) {
  const fs::path path = data.write_file(fs::path("logs") / name, content);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  return path;
}

TEST(LogFiles, MissingFolderGivesNothing) {
  TempDir data;
  EXPECT_EQ(read_logs(data.path(), 1 << 20), std::string());
  EXPECT_EQ(logs_size(data.path()), 0u);
  EXPECT_EQ(clear_logs(data.path()), 0u);
}

TEST(LogFiles, NewestFirstWithinTheBudget) {
  TempDir data;
  put(data, "kavrel.log.2025-03-01", "old-1\nold-2\n", 300);
  put(data, "kavrel.log.2025-03-02", "mid\n", 200);
  put(data, "kavrel.log.2025-03-03", "new-a\nnew-b\n", 100);
  const fs::path d = data.path();

  struct Case {
    std::uint64_t budget;
    std::string expected;
  };
  const Case cases[] = {
      {0, ""},
      {3, "-b\n"},                                  // tail of the newest only
      {12, "new-a\nnew-b\n"},                       // the newest fills it exactly
      {13, "new-a\nnew-b\n\n"},                     // one byte of the next
      {16, "new-a\nnew-b\nmid\n"},                  // two whole files
      {19, "new-a\nnew-b\nmid\n-2\n"},              // and the end of the oldest
      {1000, "new-a\nnew-b\nmid\nold-1\nold-2\n"},  // everything
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_logs(d, c.budget), c.expected) << "budget " << c.budget;
  }
}

TEST(LogFiles, CutStartsOnACharacterBoundary) {
  TempDir data;
  // "a\xc3\xa9\xe2\x82\xac\n": a, é (2 bytes), € (3 bytes), newline.
  put(data, "kavrel.log.2025-03-03", "a\xc3\xa9\xe2\x82\xac\n", 10);
  const fs::path d = data.path();
  EXPECT_EQ(read_logs(d, 1), "\n");
  EXPECT_EQ(read_logs(d, 2), "\n");  // inside the euro sign
  EXPECT_EQ(read_logs(d, 3), "\n");
  EXPECT_EQ(read_logs(d, 4), "\xe2\x82\xac\n");
  EXPECT_EQ(read_logs(d, 5), "\xe2\x82\xac\n");  // inside é
  EXPECT_EQ(read_logs(d, 6), "\xc3\xa9\xe2\x82\xac\n");
  EXPECT_EQ(read_logs(d, 7), "a\xc3\xa9\xe2\x82\xac\n");
}

TEST(LogFiles, WhichFilesCount) {
  TempDir data;
  put(data, "notes.log", "notes\n", 10);
  put(data, "other.txt", "other\n", 20);
  put(data, "kavrel-old.txt", "named\n", 30);
  put(data, ".log", "hidden\n", 40);                   // no extension: the dot leads
  put(data, "shout.LOG", "upper\n", 50);               // extensions are case-sensitive
  put(data, "broken.log", "bad \xff\xfe bytes\n", 5);  // not UTF-8: skipped
  fs::create_directory(data / "logs" / "folder.log");  // a folder: nothing to read
  fs::create_symlink(data / "logs" / "missing-target", data / "logs" / "dangling.log");
  const fs::path d = data.path();

  EXPECT_EQ(read_logs(d, 1000), "notes\nnamed\n");

  std::uint64_t expected_size = 0;
  for (const auto& entry : fs::directory_iterator(data / "logs")) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    expected_size += static_cast<std::uint64_t>(st.st_size);
  }
  EXPECT_EQ(logs_size(d), expected_size);

  // Every regular file goes, log or not; the folder and the dangling link stay.
  const std::uint64_t files =
      std::string("notes\nother\nnamed\nhidden\nupper\nbad \xff\xfe bytes\n").size();
  EXPECT_EQ(clear_logs(d), files);
  EXPECT_FALSE(fs::exists(data / "logs" / "other.txt"));
  EXPECT_FALSE(fs::exists(data / "logs" / "notes.log"));
  EXPECT_TRUE(fs::is_directory(data / "logs" / "folder.log"));
  EXPECT_TRUE(fs::is_symlink(data / "logs" / "dangling.log"));
  EXPECT_EQ(read_logs(d, 1000), "");
}

TEST(LogFiles, ClearingFollowsLinksToCountButRemovesOnlyTheLink) {
  TempDir data;
  const fs::path outside = data.write_file("outside.txt", "12345");
  fs::create_directories(data / "logs");
  fs::create_symlink(outside, data / "logs" / "kavrel.log.link");
  EXPECT_EQ(read_logs(data.path(), 100), "12345");
  EXPECT_EQ(clear_logs(data.path()), 5u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "logs" / "kavrel.log.link")));
  EXPECT_TRUE(fs::exists(outside));
}

TEST(LogFiles, FolderThatCannotBeListed) {
  TempDir data;
  data.write_file("logs", "a file where the folder should be");
  EXPECT_EQ(read_logs(data.path(), 100).error(), "Failed to read logs directory: Not a directory");
  EXPECT_EQ(clear_logs(data.path()).error(), "Failed to read logs directory: Not a directory");
  EXPECT_EQ(logs_size(data.path()), 0u);
}

}  // namespace
}  // namespace kavrel::logging
