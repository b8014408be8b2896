// Shared plumbing of the App Store and suggestion readers (not part of the module's face).
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "net/http.h"

namespace kavrel::scraper::detail {

inline constexpr const char* kTarget = "kavrel::scraper";

// A client with no headers of its own and a whole-request limit (capped in tests).
std::expected<net::Client, std::string> make_client(std::chrono::milliseconds timeout);

}  // namespace kavrel::scraper::detail
