/*
 * Sends a chat request over HTTP and reduces the outcome to trimmed reply text or an error string.
 * Each attempt is first sorted by transport result, then by status: some failures go round the
 * loop again, while others return at once. Only a 2xx reply is decoded, and its token usage is
 * logged and recorded before the content is judged. The small functions above the call build the
 * request, join the address and read the retry-after value. Text from the transport or the server
 * passes through the key helpers before it is logged or returned.
 */
#include "ai/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "ai/endpoint.h"
#include "db/database.h"
#include "json/json.h"
#include "logging/log.h"
#include "net/http.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::debug_field;
using logging::field;

// Failures worth another attempt: the time-out expiring before the reply head, and every
// way of not getting a connection (name lookup included).
bool is_retryable_transport(const net::Error& error) {
  // Other kinds return at once from the caller. This is asked only when no reply head arrived;
  // after a head, the status decides.
  return error.kind == net::ErrorKind::Timeout || error.kind == net::ErrorKind::Connect ||
         error.kind == net::ErrorKind::Resolve;
}

net::Request build_request(const std::string& url, const AIConfig& config,
                           const ChatCompletionRequest& request) {
  net::Request r;
  r.method = net::Method::Post;
  r.url = url;
  r.headers.add("Content-Type", "application/json");
  detail::add_authorization(r.headers, config);
  r.body = request_body(request);
  return r;
}

// What one attempt got back once the transfer ended: a status with its body, or a status
// whose body could not be read (the transfer broke or timed out after the head).
struct Reply {
  // Stays 0 until a head was received; the code below reads it only after setting it.
  int status = 0;
  net::Headers headers;
  std::string body;
  // When set, body is empty and must not be taken for the server's real answer.
  std::optional<std::string> body_error;
};

}  // namespace

ChatCompletionRequest make_chat_request(const AIConfig& config, std::string system_prompt,
                                        std::string user_prompt, float temperature,
                                        std::optional<std::uint32_t> max_tokens) {
  ChatCompletionRequest request;
  request.model = config.model_name;
  request.messages.push_back({"system", std::move(system_prompt)});
  request.messages.push_back({"user", std::move(user_prompt)});
  request.temperature = temperature;
  request.max_tokens = max_tokens;
  return request;
}

std::string request_body(const ChatCompletionRequest& request) {
  return json::to_compact(json::to_json(request));
}

// The path has to bring its own leading slash: "base//" and "/x" give "base/x". A base made only
// of slashes leaves just the path.
std::string endpoint_url(std::string_view api_base_url, std::string_view path) {
  while (api_base_url.ends_with('/')) api_base_url.remove_suffix(1);
  return fmt::format("{}{}", api_base_url, path);
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  // Only one plus is dropped: "+5" gives 5, "+" is absent, and "++5" fails at the second plus.
  // Spaces are not skipped either.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The test comes before the multiplication, so nothing wraps. With seconds at
    // 1844674407370955161, a digit 5 gives exactly the maximum, while a digit 6 exceeds the bound
    // and saturates. Once there, further digits keep it at the maximum, but a later non-digit
    // still makes the value absent.
    seconds = seconds > (kMax - digit) / 10 ? kMax : seconds * 10 + digit;
  }
  return seconds;
}

void log_usage(db::Database& database, std::string_view operation, const TokenUsage& usage,
               std::string_view model) {
  // The total alone decides: a reply without usage arrives here as all zeros and leaves no row.
  if (usage.total_tokens == 0) return;
  // Accounting must never fail the call it accounts for.
  (void)database.log_ai_usage(operation, usage.prompt_tokens, usage.completion_tokens,
                              usage.total_tokens, model);
}

std::expected<std::string, std::string> chat_completion_with_retry(
    const AIConfig& config, const ChatCompletionRequest& request, std::string_view operation,
    db::Database* database, const ChatOptions& options) {
  // Redirects are followed by the client; libcurl itself never carries a custom
  // Authorization header to a different host, port or scheme.
  net::ClientOptions client_options;
  // The time-out belongs to one attempt, so the whole call can last several times as long, plus
  // the waits.
  client_options.timeout = options.timeout;
  client_options.max_body_bytes = detail::kMaxReplyBytes;
  // Built once and used by all attempts; a failure here is final, as nothing has been sent yet.
  auto client = net::Client::build(std::move(client_options));
  if (!client) return std::unexpected(fmt::format("HTTP client error: {}", client.error()));
  const std::string url = endpoint_url(config.api_base_url, "/chat/completions");
  runtime::Sleeper& sleeper = options.sleeper ? *options.sleeper : runtime::default_sleeper();

  std::string last_error;
  // In this loop, continue means the failure may be tried again and last_error has been set, while
  // return ends the call.
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (attempt > 0) {
      // Doubles per retry: attempt 1 waits 1000 ms and attempt 2 waits 2000 ms. After a 429 it
      // comes on top of the retry-after wait, so a missing header costs 2 s and then 1 s before
      // the second attempt.
      const std::uint64_t backoff_ms = 1000ULL << (attempt - 1);
      LOG_WARN(kLogTarget, "Retrying AI request", field("attempt", attempt),
               field("backoff_ms", backoff_ms), debug_field("operation", operation));
      sleeper.sleep_for(std::chrono::milliseconds(backoff_ms));
    }

    net::Result result = client->send(build_request(url, config, request));
    Reply reply;
    if (result) {
      reply.status = result->status;
      reply.headers = std::move(result->headers);
      reply.body = std::move(result->body);
    } else if (result.error().head_received) {
      // The head arrived, the body did not: the status decides, with an unreadable body.
      reply.status = result.error().status;
      // A 503 with a broken body is therefore still retried as a server error, and a 404 is still
      // final.
      reply.body_error = result.error().message;
    } else {
      const net::Error& error = result.error();
      const std::string message = detail::without_key(error.message, config);
      // Built from the message that went through without_key, since this text reaches both the log
      // and the caller.
      last_error = fmt::format("HTTP request failed: {}", message);
      if (is_retryable_transport(error)) {
        LOG_WARN(kLogTarget, "Retryable network error", field("attempt", attempt),
                 field("error", message), debug_field("operation", operation));
        continue;
      }
      LOG_ERROR(kLogTarget, "Non-retryable HTTP error", field("error", message),
                debug_field("operation", operation));
      return std::unexpected(last_error);
    }

    const std::string status = net::status_text(reply.status);
    if (reply.status == 429) {
      std::optional<std::uint64_t> asked;
      if (auto value = reply.headers.get("retry-after")) asked = parse_retry_after(*value);
      const std::uint64_t retry_after =
          asked.value_or(static_cast<std::uint64_t>(kDefaultRetryAfter.count()));
      // Names the wait the server asked for, not the one taken: with a retry-after of 3600 the
      // text says 3600s, but the sleep is cut to 60 s.
      last_error = fmt::format("Rate limited (429), retry after {}s", retry_after);
      LOG_WARN(kLogTarget, "Rate limited by API", field("attempt", attempt),
               field("retry_after", retry_after), debug_field("operation", operation));
      const auto cap = static_cast<std::uint64_t>(kMaxRetryAfter.count());
      sleeper.sleep_for(std::chrono::seconds(std::min(retry_after, cap)));
      continue;
    }
    if (reply.status >= 500 && reply.status <= 599) {
      // An unreadable body is shown as empty here, so the message carries the status alone.
      const std::string body =
          reply.body_error ? std::string() : detail::body_for_error(reply.body, config);
      last_error = fmt::format("Server error {}: {}", status, body);
      LOG_WARN(kLogTarget, "Retryable server error", field("attempt", attempt),
               field("status", status), debug_field("operation", operation));
      continue;
    }
    // Takes what the 429 and 5xx branches left over, including any 3xx that reaches this point.
    // Repeating the same request is not attempted.
    if (reply.status < 200 || reply.status > 299) {
      const std::string body =
          reply.body_error ? std::string() : detail::body_for_error(reply.body, config);
      LOG_ERROR(kLogTarget, "AI API returned error", field("status", status),
                debug_field("operation", operation));
      return std::unexpected(fmt::format("AI API returned {}: {}", status, body));
    }

    // A success status whose body broke off is not retried, unlike a time-out before the head.
    if (reply.body_error) {
      return std::unexpected(fmt::format("Failed to parse AI response JSON: {}",
                                         detail::without_key(*reply.body_error, config)));
    }
    auto decoded = json::decode_text<ChatCompletionResponse>(reply.body);
    if (!decoded) {
      // The decoder's own message is dropped in favour of a fixed text.
      return std::unexpected(
          std::string("Failed to parse AI response JSON: error decoding response body"));
    }

    const TokenUsage usage = decoded->usage.value_or(TokenUsage{});
    LOG_INFO(kLogTarget, "AI token usage", debug_field("operation", operation),
             field("prompt_tokens", usage.prompt_tokens),
             field("completion_tokens", usage.completion_tokens),
             field("total_tokens", usage.total_tokens));
    // Done before the checks below, so tokens are counted even when the reply has no choices or is
    // discarded.
    if (database != nullptr) log_usage(*database, operation, usage, request.model);

    if (decoded->choices.empty()) return std::unexpected(std::string("AI returned no choices"));
    const std::string_view content = text::trim(decoded->choices.front().message.content);
    // A reply that repeats the key must not travel on to callers, who may show or store it, so it
    // becomes a fixed error.
    if (detail::echoes_key(content, config)) {
      LOG_WARN(kLogTarget, "AI reply contained the API key, discarded",
               debug_field("operation", operation));
      return std::unexpected(std::string(detail::kEchoedKeyError));
    }
    // The content is only a view, so it is copied into a string of its own before the decoded
    // reply goes away.
    return std::string(content);
  }
  // Reached only when each attempt ended in a continue. It reports the last failure; earlier ones
  // appear only in the log.
  return std::unexpected(
      fmt::format("{} failed after {} retries: {}", operation, kMaxAttempts, last_error));
}

}  // namespace kavrel::ai
