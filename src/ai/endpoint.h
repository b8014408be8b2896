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

// Keys shorter than this are placeholders ("none", "ollama") that ordinary text holds too.
inline constexpr std::size_t kShortestEchoedKey = 8;

// Whether a reply's text holds the configured key in any form without_key masks. A model
// or proxy that echoes the request can hand the key back as content, which would then be
// stored, logged and sent to the stores as keywords; such a reply is dropped whole.
bool echoes_key(std::string_view text, const AIConfig& config);

// The error of a reply dropped for echoing the key.
inline constexpr std::string_view kEchoedKeyError =
    "AI reply contained the API key and was discarded";

}  // namespace kavrel::ai::detail
