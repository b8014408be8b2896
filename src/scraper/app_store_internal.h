// Shared plumbing of the App Store and suggestion readers (not part of the module's face).
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "net/http.h"

namespace kavrel::scraper::detail {

inline constexpr const char* kTarget = "kavrel::scraper";

// The most an App Store or suggestion reply may hold: a search of 50 apps with their
// descriptions stays well under 1 MB.
inline constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;

// A client with no headers of its own, a whole-request limit (capped in tests) and
// kMaxReplyBytes.
std::expected<net::Client, std::string> make_client(std::chrono::milliseconds timeout);

}  // namespace kavrel::scraper::detail
