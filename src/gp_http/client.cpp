#include "gp_http/client.h"

#include <atomic>

#include "gp_http/cookies.h"

namespace kavrel::gp_http {

namespace {
std::atomic<long long> g_timeout_ms{kGpRequestTimeout.count()};
}  // namespace

std::optional<std::string> get_cached_gp_cookies() {
  auto guard = GP_COOKIES.try_lock();
  if (!guard) return std::nullopt;
  return guard->value();
}

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 32 || c == 127) return false;
  }
  return true;
}

std::chrono::milliseconds gp_request_timeout() {
  return std::chrono::milliseconds(g_timeout_ms.load());
}

void set_gp_request_timeout(std::chrono::milliseconds timeout) {
  g_timeout_ms.store(timeout.count());
}

std::expected<net::Client, std::string> gp_client_best_effort() {
  net::ClientOptions options;
  std::optional<std::string> cookies = get_cached_gp_cookies();
  // A cookie text that would break the header is left out quietly; the request still goes.
  if (cookies && !cookies->empty() && is_valid_header_value(*cookies))
    options.default_headers.add("cookie", *cookies);
  options.default_headers.add("user-agent", std::string(kDesktopUserAgent));
  options.timeout = gp_request_timeout();
  options.max_body_bytes = kGpMaxReplyBytes;
  auto client = net::Client::build(std::move(options));
  if (!client) return std::unexpected("Failed to create HTTP client: " + client.error());
  return client;
}

}  // namespace kavrel::gp_http
