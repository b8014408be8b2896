// Shared helpers of the scan operations' tests: the AI operation fixture and the folder's
// golden files.
#pragma once

#include <string>

#include "ai/ai_test_env.h"
#include "support/ai/ai_fixtures.h"
#include "support/fixtures.h"

namespace kavrel::ai::testing {

inline std::string golden(const std::string& name) {
  return test::read_file(test::test_fixture("ai_scan_ops/" + name));
}

using ScanOpsTest = AiOpsTest;

}  // namespace kavrel::ai::testing
