// The recipe of every Google Play web client: desktop Chrome User-Agent, the run's cached
// cookies when there are any, and a whole-request time-out.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "gp_http/cookies.h"
#include "net/http.h"

namespace kavrel::gp_http {

inline constexpr std::string_view kDesktopUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

inline constexpr std::chrono::milliseconds kGpRequestTimeout{15000};

// The most a Google Play reply may hold: its pages run to about 1.3 MB.
inline constexpr std::size_t kGpMaxReplyBytes = 8 * 1024 * 1024;

// Whether every byte of `value` may stand in an HTTP header value (tab, 32-126, 128-255).
bool is_valid_header_value(std::string_view value);

// A fresh client with `user-agent`, the `cookie` header when `cookies` holds one that is
// valid and not empty, and the whole-request time-out. Error: "Failed to create HTTP
// client: {}".
std::expected<net::Client, std::string> gp_client_best_effort(const CookieCache& cookies);

// The whole-request time-out of the clients built from now on: kGpRequestTimeout. Builds with
// tests can change it (tests/support/doubles/gp_http/request_timeout.h); the program never does.
std::chrono::milliseconds gp_request_timeout();
#if KAVREL_TEST_HOOKS
void set_gp_request_timeout(std::chrono::milliseconds timeout);
#endif

}  // namespace kavrel::gp_http
