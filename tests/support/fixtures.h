// Where test data lives, and reading it.
#pragma once

#include <filesystem>
#include <string>

namespace kavrel::test {

// A file under the real store replies (KAVREL_REAL_FIXTURES).
std::filesystem::path real_fixture(const std::filesystem::path& relative);
// A file under tests/fixtures (KAVREL_TEST_FIXTURES), e.g. test_fixture("json/sample.json").
std::filesystem::path test_fixture(const std::filesystem::path& relative);

// The whole file as bytes; a missing or unreadable file fails the current test (gtest
// ADD_FAILURE) and gives "".
std::string read_file(const std::filesystem::path& path);

// Writes bytes to a file (creating parent folders); false with a test failure on error.
bool write_file(const std::filesystem::path& path, const std::string& contents);

}  // namespace kavrel::test
