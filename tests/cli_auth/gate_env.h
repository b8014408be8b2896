// Shared helpers of the access-gate tests: a temporary HOME whose data folder holds the real
// database, the in-memory or real keychain, and runs of the built executable.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace kavrel::test {

// Runs SQL on the database file through a connection of its own (test set-up the
// application has no operation for: timestamps, triggers, broken rows).
void exec_sql(const std::filesystem::path& db_file, const std::string& sql);

using ChildResult = ProcessResult;

// Runs `program` with `args`; its environment is this process's with `set` applied (an
// empty optional unsets the variable). Standard input is the null device.
ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& set);

}  // namespace kavrel::test
