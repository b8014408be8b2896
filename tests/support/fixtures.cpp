/*
 * Resolves fixture paths against two folders fixed at compile time and moves whole files in and
 * out as bytes, reporting an I/O failure as a non-fatal test failure, so the caller still runs on
 * with the returned value.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kavrel::test {

std::filesystem::path real_fixture(const std::filesystem::path& relative) {
  return std::filesystem::path(KAVREL_REAL_FIXTURES) / relative;
}

std::filesystem::path test_fixture(const std::filesystem::path& relative) {
  return std::filesystem::path(KAVREL_TEST_FIXTURES) / relative;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

bool write_file(const std::filesystem::path& path, const std::string& contents) {
  std::error_code ec;
  // The error code is not looked at here: if the folder could not be made, opening the file fails
  // and the check below reports it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing first flushes the buffer, so a write error that only shows up then is still caught.
  out.close();
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
    return false;
  }
  return true;
}

}  // namespace kavrel::test
