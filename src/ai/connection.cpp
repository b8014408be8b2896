/*
 * Checks an AI endpoint with a single GET and turns the outcome into a text for the user. The
 * status alone decides success, even when reading the body failed after the headers had arrived.
 * Error texts have the configured key masked before they are logged or returned.
 */
#include "ai/connection.h"

#include <fmt/format.h>

#include <utility>

#include "ai/endpoint.h"
#include "logging/log.h"
#include "net/http.h"

namespace kavrel::ai {

using detail::kLogTarget;
using logging::field;

std::expected<std::string, std::string> test_connection(const AIConfig& config,
                                                        std::chrono::milliseconds timeout) {
  net::ClientOptions client_options;
  client_options.timeout = timeout;
  client_options.max_body_bytes = detail::kMaxReplyBytes;
  auto client = net::Client::build(std::move(client_options));
  if (!client) return std::unexpected(fmt::format("HTTP client error: {}", client.error()));
  const std::string url = endpoint_url(config.api_base_url, "/models");
  LOG_INFO(kLogTarget, "Testing AI connection", field("url", url));

  net::Request request;
  request.method = net::Method::Get;
  request.url = url;
  // Adds nothing when no key is set, so an endpoint that needs none can be tested too.
  detail::add_authorization(request.headers, config);
  net::Result result = client->send(request);

  int status = 0;
  std::string body;
  if (result) {
    status = result->status;
    body = std::move(result->body);
  } else if (result.error().head_received) {
    // Only the body failed; a success needs no body, an error shows an empty one.
    status = result.error().status;
  } else {
    // Masked once here, since the same text goes to both the log and the caller.
    const std::string message = detail::without_key(result.error().message, config);
    LOG_ERROR(kLogTarget, "AI connection test failed", field("error", message));
    return std::unexpected(fmt::format("Connection failed: {}", message));
  }

  if (status >= 200 && status <= 299) {
    LOG_INFO(kLogTarget, "AI connection test successful");
    return std::string(kConnectionSuccess);
  }
  const std::string status_text = net::status_text(status);
  // Only the status is logged; the body goes to the caller alone, shortened and with the key
  // masked.
  LOG_WARN(kLogTarget, "AI connection test returned error", field("status", status_text));
  return std::unexpected(
      fmt::format("API returned {}: {}", status_text, detail::body_for_error(body, config)));
}

}  // namespace kavrel::ai
