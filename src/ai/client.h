// The chat-completion client every AI operation goes through: the endpoint configuration,
// the request and reply records, the retrying call and the usage accounting.
//
//   auto text = ai::chat_completion_with_retry(
//       config, ai::make_chat_request(config, system_prompt, user_prompt, 0.7f, 8000),
//       "listing", database);
//   if (!text) return std::unexpected(text.error());  // error texts travel unchanged
//
// Calls block their thread (run them on a worker), keep no state between calls and may run
// concurrently; all waits go through the runtime's Sleeper.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "runtime/seams.h"

namespace kavrel::db {
class Database;
}

namespace kavrel::ai {

// The endpoint of one request. The key is a secret: it goes into the Authorization header
// and nowhere else (no log line, no error text). A key that is absent or empty sends no
// Authorization header.
struct AIConfig {
  std::string api_base_url;
  std::optional<std::string> api_key;
  std::string model_name;
};

struct ChatMessage {
  std::string role;  // "system" or "user"
  std::string content;
};

struct ChatCompletionRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  float temperature = 0.0f;                 // written in its shortest 32-bit form: 0.7f -> 0.7
  std::optional<std::uint32_t> max_tokens;  // left out of the body when absent
};

struct ResponseMessage {
  std::string content;
};

struct Choice {
  ResponseMessage message;
};

struct TokenUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;

  bool operator==(const TokenUsage&) const = default;
};

struct ChatCompletionResponse {
  std::vector<Choice> choices;
  std::optional<TokenUsage> usage;
};

inline constexpr int kMaxAttempts = 3;
inline constexpr std::chrono::milliseconds kChatTimeout{60'000};
// The longest wait a 429 reply can impose; a larger retry-after is cut to this (a server
// asking for hours would otherwise park the call that long).
inline constexpr std::chrono::seconds kMaxRetryAfter{60};
// Used when retry-after is missing or not a whole number of seconds.
inline constexpr std::chrono::seconds kDefaultRetryAfter{2};

// Transport knobs; the defaults are the production values.
struct ChatOptions {
  // Each attempt as a whole: connecting, sending and reading the reply body to its end.
  std::chrono::milliseconds timeout = kChatTimeout;
  // Where back-offs and retry-after waits go; nullptr = runtime::default_sleeper().
  runtime::Sleeper* sleeper = nullptr;
};

// The two messages every AI operation sends (system, then user), with the model of `config`.
ChatCompletionRequest make_chat_request(const AIConfig& config, std::string system_prompt,
                                        std::string user_prompt, float temperature,
                                        std::optional<std::uint32_t> max_tokens = std::nullopt);

// The request body: compact JSON, members in declaration order.
std::string request_body(const ChatCompletionRequest& request);

// `api_base_url` without its trailing slashes, followed by `path` ("/chat/completions").
std::string endpoint_url(std::string_view api_base_url, std::string_view path);

// Sends the request to "{base}/chat/completions", retrying rate limits (429), server errors
// (5xx), time-outs before the reply head and failed connections, three attempts in all with
// back-offs of 1 s and 2 s. On success: the first choice's content, trimmed; the usage is
// logged and, with a database, recorded under `operation` and the request's model.
// Error texts (exact): "HTTP client error: {}", "HTTP request failed: {}",
// "AI API returned {status}: {body}", "Failed to parse AI response JSON: {}",
// "AI returned no choices", "{operation} failed after 3 retries: {last error}" where the last
// error is "HTTP request failed: {}", "Rate limited (429), retry after {}s" or
// "Server error {status}: {body}".
std::expected<std::string, std::string> chat_completion_with_retry(
    const AIConfig& config, const ChatCompletionRequest& request, std::string_view operation,
    db::Database* database = nullptr, const ChatOptions& options = {});

// Records one usage row unless total_tokens is 0; a failed insert is ignored.
void log_usage(db::Database& database, std::string_view operation, const TokenUsage& usage,
               std::string_view model);

// The seconds a 429 reply's retry-after value asks for: an optional "+" and decimal digits
// only (larger than 64 bits saturates). Absent for anything else (dates, "-1", "soon").
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

}  // namespace kavrel::ai

// JSON forms: AIConfig as the front end sends it, the request body, and the reply records
// (unknown keys ignored; a known key twice, a missing required member, a null content or a
// count that is negative, fractional or above 32 bits makes the reply undecodable).
namespace kavrel::json {

template <>
struct Record<ai::AIConfig> {
  static constexpr std::string_view name = "AIConfig";
  static constexpr auto fields = std::make_tuple(field("api_base_url", &ai::AIConfig::api_base_url),
                                                 field("api_key", &ai::AIConfig::api_key),
                                                 field("model_name", &ai::AIConfig::model_name));
};

template <>
struct Record<ai::ChatMessage> {
  static constexpr std::string_view name = "ChatMessage";
  static constexpr auto fields = std::make_tuple(field("role", &ai::ChatMessage::role),
                                                 field("content", &ai::ChatMessage::content));
};

template <>
struct Record<ai::ChatCompletionRequest> {
  static constexpr std::string_view name = "ChatCompletionRequest";
  static constexpr auto fields =
      std::make_tuple(field("model", &ai::ChatCompletionRequest::model),
                      field("messages", &ai::ChatCompletionRequest::messages),
                      field("temperature", &ai::ChatCompletionRequest::temperature),
                      field("max_tokens", &ai::ChatCompletionRequest::max_tokens).skip_if_none());
};

template <>
struct Record<ai::ResponseMessage> {
  static constexpr std::string_view name = "ResponseMessage";
  static constexpr auto fields = std::make_tuple(field("content", &ai::ResponseMessage::content));
};

template <>
struct Record<ai::Choice> {
  static constexpr std::string_view name = "Choice";
  static constexpr auto fields = std::make_tuple(field("message", &ai::Choice::message));
};

template <>
struct Record<ai::TokenUsage> {
  static constexpr std::string_view name = "TokenUsage";
  static constexpr auto fields =
      std::make_tuple(field("prompt_tokens", &ai::TokenUsage::prompt_tokens),
                      field("completion_tokens", &ai::TokenUsage::completion_tokens),
                      field("total_tokens", &ai::TokenUsage::total_tokens));
};

template <>
struct Record<ai::ChatCompletionResponse> {
  static constexpr std::string_view name = "ChatCompletionResponse";
  static constexpr auto fields =
      std::make_tuple(field("choices", &ai::ChatCompletionResponse::choices),
                      field("usage", &ai::ChatCompletionResponse::usage));
};

}  // namespace kavrel::json
