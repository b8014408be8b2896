// The connection test: one GET of "{base}/models" that tells whether the endpoint answers
// with the configured key. No retries, no usage, no state.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr std::chrono::milliseconds kConnectionTestTimeout{10'000};
inline constexpr std::string_view kConnectionSuccess = "Connection successful! API is reachable.";

// The success text above, or "HTTP client error: {}", "Connection failed: {}" (no reply
// within the time-out, refused or unreachable endpoint, invalid address) or
// "API returned {status}: {body}" (any status outside 200-299).
std::expected<std::string, std::string> test_connection(
    const AIConfig& config, std::chrono::milliseconds timeout = kConnectionTestTimeout);

}  // namespace kavrel::ai
