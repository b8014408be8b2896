/*
 * Builds each Google Play client from a snapshot of the cookie cache, so cookies stored later do
 * not reach a client that already exists.
 */
#include "gp_http/client.h"

#include <atomic>

namespace kavrel::gp_http {

#if KAVREL_TEST_HOOKS
namespace {
std::atomic<long long> g_timeout_ms{kGpRequestTimeout.count()};
}  // namespace
#endif

bool is_valid_header_value(std::string_view value) {
  // Unsigned, so bytes 128-255 pass; as negative signed values they would fail the `c < 32` test.
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 32 || c == 127) return false;
  }
  return true;
}

#if KAVREL_TEST_HOOKS
std::chrono::milliseconds gp_request_timeout() {
  return std::chrono::milliseconds(g_timeout_ms.load());
}

void set_gp_request_timeout(std::chrono::milliseconds timeout) {
  g_timeout_ms.store(timeout.count());
}
#else
std::chrono::milliseconds gp_request_timeout() { return kGpRequestTimeout; }
#endif

std::expected<net::Client, std::string> gp_client_best_effort(const CookieCache& cache) {
  net::ClientOptions options;
  // One copy serves both the check and the header, so a bootstrap that stores a new value in
  // between cannot slip unchecked text in.
  const std::optional<std::string> cookies = cache.get();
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
