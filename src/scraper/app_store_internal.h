// Shared plumbing of the App Store and suggestion readers (not part of the module's face).
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "net/http.h"

namespace kavrel::scraper::detail {

inline constexpr const char* kTarget = "kavrel::scraper";

// The most an App Store or suggestion reply may hold: a search of 50 apps with their
// descriptions stays well under 1 MB.
inline constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;

// One request's outcome the way these readers tell it apart: no reply at all (the client's
// text), or a status with its body. A body that broke off after the reply head counts as
// unreadable: `body` stays empty and `body_error` holds the client's text.
struct Fetched {
  std::optional<std::string> transport_error;
  int status = 0;
  std::string body;
  std::optional<std::string> body_error;

  bool success() const { return status >= 200 && status <= 299; }
};

Fetched send(const net::Client& client, const net::Request& request);

// A client with no headers of its own, a whole-request limit (capped in tests) and
// kMaxReplyBytes.
std::expected<net::Client, std::string> make_client(std::chrono::milliseconds timeout);

}  // namespace kavrel::scraper::detail
