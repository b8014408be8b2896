// Temporary folders for tests: created fresh with mkdtemp, removed with their contents.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavrel::test {

class TempDir {
 public:
  // A new folder under $TMPDIR (or /tmp) named "<prefix>XXXXXX".
  explicit TempDir(const std::string& prefix = "kavrel-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // path() / relative
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  // Writes a file (creating parent folders) and returns its path.
  std::filesystem::path write_file(const std::filesystem::path& relative,
                                   const std::string& contents) const;

 private:
  std::filesystem::path path_;
};

// A fresh temporary folder set as HOME for the guard's lifetime; HOME is restored (or
// unset again) and the folder removed afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::string str() const { return dir_.str(); }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return dir_ / relative;
  }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace kavrel::test
