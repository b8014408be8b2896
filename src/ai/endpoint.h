// What both endpoint requests share (chat call and connection test). Internal to src/ai.
#pragma once

#include <string>
#include <string_view>

#include "ai/client.h"
#include "net/http.h"

namespace kavrel::ai::detail {

inline constexpr std::string_view kLogTarget = "kavrel::ai";

// The most an AI endpoint's reply may hold: a chat reply is a few kilobytes, the longest model
// lists about a megabyte.
inline constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

// Adds "Authorization: Bearer {key}" when the config holds a non-empty key.
void add_authorization(net::Headers& headers, const AIConfig& config);

// A reply body as it may appear in an error text: its excerpt (net::body_excerpt) with any
// copy of the key masked, in case a server echoes it back.
std::string body_for_error(std::string_view body, const AIConfig& config);

// Masks every copy of the configured key inside `text`.
std::string without_key(std::string text, const AIConfig& config);

}  // namespace kavrel::ai::detail
