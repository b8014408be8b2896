// The log commands over a temporary data folder: the budgets, files that are not UTF-8, no
// logs folder at all, clearing, and a data folder that can't be found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/settings_page_commands.h"
#include "logging/capture.h"
#include "platform/fake_shell.h"
#include "support/temp_dir.h"

namespace kavrel::commands::testing {
namespace {

namespace fs = std::filesystem;

class LogCommands : public ::testing::Test {
 protected:
  // A log file with `size` bytes of `fill`, last modified `age_seconds` ago (older files
  // come later in the text).
  fs::path write_log(const std::string& name, std::size_t size, char fill, int age_seconds) {
    fs::create_directories(logs_dir);
    const fs::path path = logs_dir / name;
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    return path;
  }

  test::TempDir data{"kavrel-logs-"};
  const fs::path logs_dir = data / "logs";
  logging::CaptureGuard logs;
};

std::string text_of(const SettingsReply& reply) {
  EXPECT_TRUE(reply) << reply.error();
  return reply && reply->is_string() ? reply->get<std::string>() : std::string("<not text>");
}

std::uint64_t number_of(const SettingsReply& reply) {
  EXPECT_TRUE(reply) << reply.error();
  return reply && reply->is_number_unsigned() ? reply->get<std::uint64_t>() : 999999;
}

TEST_F(LogCommands, NoLogsFolderIsEmptyTextAndZeroBytes) {
  EXPECT_EQ(text_of(get_logs(data.path())), "");
  EXPECT_EQ(text_of(export_logs(data.path())), "");
  EXPECT_EQ(number_of(get_logs_size(data.path())), 0u);
  EXPECT_EQ(number_of(clear_logs(data.path())), 0u);
  EXPECT_FALSE(fs::exists(logs_dir));
}

TEST_F(LogCommands, ReadingKeepsToTheOneMebibyteBudgetNewestFirst) {
  write_log("kavrel.log.2024-01-02", 700 * 1024, 'n', 10);
  write_log("kavrel.log.2024-01-01", 700 * 1024, 'o', 100);
  const std::string text = text_of(get_logs(data.path()));
  ASSERT_EQ(text.size(), 1048576u);
  EXPECT_EQ(text.substr(0, 700 * 1024), std::string(700 * 1024, 'n'));
  EXPECT_EQ(text.substr(700 * 1024), std::string(1048576 - 700 * 1024, 'o'));  // the older's tail
  EXPECT_FALSE(logs.find("Exporting logs"));
}

TEST_F(LogCommands, ExportKeepsToTheTenMebibyteBudgetAndSaysSo) {
  for (int day = 0; day < 6; ++day) {
    write_log("kavrel.log.2024-01-0" + std::to_string(day + 1), 2 * 1024 * 1024, 'a' + day,
              1000 - day * 100);
  }
  const std::string text = text_of(export_logs(data.path()));
  EXPECT_EQ(text.size(), 10485760u);
  EXPECT_EQ(text.front(), 'f');  // the newest file first
  auto logged = logs.find("Exporting logs");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, logging::Level::Info);
  EXPECT_EQ(logged->target, "kavrel");
  EXPECT_EQ(number_of(get_logs_size(data.path())), 12u * 1024 * 1024);
}

TEST_F(LogCommands, AFileThatIsNotUtf8IsSkipped) {
  write_log("kavrel.log.2024-01-02", 10, 'x', 10);
  std::ofstream(logs_dir / "kavrel.log.2024-01-03", std::ios::binary) << "caf\xE9 latin-1\n";
  const std::string text = text_of(get_logs(data.path()));
  EXPECT_EQ(text, std::string(10, 'x'));
  EXPECT_EQ(number_of(get_logs_size(data.path())), 10u + 13u);
}

TEST_F(LogCommands, ClearingCountsTheBytesAndKeepsTheFolder) {
  write_log("kavrel.log.2024-01-01", 1000, 'a', 10);
  write_log("notes.txt", 24, 'b', 10);  // any regular file goes
  fs::create_directories(logs_dir / "sub");
  EXPECT_EQ(number_of(clear_logs(data.path())), 1024u);
  EXPECT_TRUE(fs::is_directory(logs_dir));
  EXPECT_TRUE(fs::exists(logs_dir / "sub"));
  EXPECT_FALSE(fs::exists(logs_dir / "notes.txt"));
  auto logged = logs.find("Clearing all log files");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->target, "kavrel");
  EXPECT_EQ(text_of(get_logs(data.path())), "");
}

TEST_F(LogCommands, AnUnreadableLogsFolderIsTheListingError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any folder";
  write_log("kavrel.log.2024-01-01", 10, 'a', 10);
  fs::permissions(logs_dir, fs::perms::owner_write | fs::perms::owner_exec);
  EXPECT_EQ(get_logs(data.path()).error(), "Failed to read logs directory: Permission denied");
  fs::permissions(logs_dir, fs::perms::owner_all);
}

TEST_F(LogCommands, TheApplicationHandleGivesTheDataFolder) {
  write_log("kavrel.log.2024-01-01", 5, 'z', 10);
  platform::FakeShell shell({}, data.path());
  EXPECT_EQ(text_of(cmd_get_logs(shell)), "zzzzz");
  EXPECT_EQ(text_of(cmd_export_logs(shell)), "zzzzz");
  EXPECT_EQ(number_of(cmd_get_logs_size(shell)), 5u);
  EXPECT_EQ(number_of(cmd_clear_logs(shell)), 5u);

  // Without a data folder nothing runs: no log line, no files touched.
  platform::FakeShell lost;
  logs.clear();
  const std::string error = lost.app_data_dir().error();
  EXPECT_EQ(cmd_get_logs(lost).error(), error);
  EXPECT_EQ(cmd_export_logs(lost).error(), error);
  EXPECT_EQ(cmd_get_logs_size(lost).error(), error);
  EXPECT_EQ(cmd_clear_logs(lost).error(), error);
  EXPECT_FALSE(logs.find("Exporting logs"));
  EXPECT_FALSE(logs.find("Clearing all log files"));
}

}  // namespace
}  // namespace kavrel::commands::testing
