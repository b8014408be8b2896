/*
 * Makes a uniquely named folder per guard and deletes it on destruction; the HOME guard builds on
 * that folder guard and swaps the variable around it.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace kavrel::test {
namespace {

std::filesystem::path temp_root() {
  const char* dir = std::getenv("TMPDIR");
  if (dir && *dir) return dir;
  return "/tmp";
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (temp_root() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp(" << pattern << ") failed: " << std::strerror(errno);
    return;
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // path_ stays empty when mkdtemp failed, and then there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write_file(const std::filesystem::path& relative,
                                          const std::string& contents) const {
  const std::filesystem::path target = path_ / relative;
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) ADD_FAILURE() << "cannot write " << target;
  return target;
}

// dir_ exists before HOME points at it, and is removed only after the destructor body has restored
// HOME.
TempHome::TempHome() : dir_("kavrel-home-") {
  if (const char* home = std::getenv("HOME")) previous_ = home;
  ::setenv("HOME", dir_.str().c_str(), 1);
}

TempHome::~TempHome() {
  if (previous_) {
    ::setenv("HOME", previous_->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace kavrel::test
