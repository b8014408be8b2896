// Seed keywords for a keyword scan: search terms that native speakers of one language would
// type into a store to find an app like the user's idea.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr std::string_view kBrainstormOperation = "brainstorm";
inline constexpr float kBrainstormTemperature = 0.7f;

// One chat call. The reply is read as a JSON array of strings, else a repaired cut-off
// array, else a plain line list; candidates are trimmed and kept when they have 2 to 40
// characters, hold none of "[]{} and are in the script of `language` ("ja"/"ko": CJK or
// Hangul needed, other codes: none allowed). The kept keywords come back in reply order:
// not lowercased, not de-duplicated, not cut to 10 (the caller cuts).
// Errors: the chat call's text unchanged, or "Failed to parse keywords.\nRaw content: {}"
// (the reply without its fences) when no candidate survives.
// `idea` goes into the prompt as given (any language, not cut); an unknown language code
// stands for its own name in the prompts.
std::expected<std::vector<std::string>, std::string> brainstorm_keywords(
    std::string_view idea, std::string_view language, const AIConfig& config,
    db::Database* database = nullptr, const ChatOptions& options = {});

}  // namespace kavrel::ai
