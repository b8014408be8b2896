// Reading a whole text file, the one reader behind the settings file and the log files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "text/text.h"

namespace kavrel::text {
namespace {

namespace fs = std::filesystem;

// A folder, a pipe, a missing file and bad UTF-8 all give nullopt, so a caller can tell them from
// an empty file, which gives "".
TEST(ReadUtf8File, ReadsRegularUtf8FilesOnly) {
  test::TempDir dir;
  const std::string big(300 * 1024, 'x');  // more than one read
  const fs::path text = dir.write_file("text", "caf\xC3\xA9\n" + big);
  // The byte E9 announces a three-byte sequence, but the file ends there, so this is not valid
  // UTF-8.
  const fs::path latin1 = dir.write_file("latin1", "caf\xE9");
  const fs::path empty = dir.write_file("empty", "");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // would never end: refused at once
  // The link leads to a regular file, so it is read like its target.
  fs::create_symlink(text, dir / "link");

  EXPECT_EQ(read_utf8_file(text), "caf\xC3\xA9\n" + big);
  EXPECT_EQ(read_utf8_file(dir / "link"), "caf\xC3\xA9\n" + big);
  EXPECT_EQ(read_utf8_file(empty), "");
  EXPECT_EQ(read_utf8_file(latin1), std::nullopt);
  EXPECT_EQ(read_utf8_file(dir / "folder"), std::nullopt);
  EXPECT_EQ(read_utf8_file(dir / "pipe"), std::nullopt);
  EXPECT_EQ(read_utf8_file(dir / "missing"), std::nullopt);
}

// Slashes stay, so the path keeps its structure, while "?", "#" and "%" are encoded. Encoding
// works byte by byte: one accented letter becomes "%C3%A9".
TEST(PercentEncodePath, KeepsPathCharactersAndEncodesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a-b_c.d~e/F9", "/tmp/a-b_c.d~e/F9"},
      {"/home/x y/#1?mode=memory", "/home/x%20y/%231%3Fmode%3Dmemory"},
      {"/d/100%", "/d/100%25"},
      {"/caf\xC3\xA9", "/caf%C3%A9"},
      {"", ""},
  };
  for (const auto& [path, encoded] : cases) EXPECT_EQ(percent_encode_path(path), encoded) << path;
}

}  // namespace
}  // namespace kavrel::text
