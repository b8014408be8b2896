// A slide template for the screenshot editor, described by the user in words and written by
// the AI model as JSON. Unlike the other operations this one sends its own single request
// (shorter time-out, no retries) rather than going through chat_completion_with_retry.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr std::string_view kScreenshotTemplateOperation = "screenshot_template";
inline constexpr std::chrono::milliseconds kScreenshotTemplateTimeout{30'000};

// Canvas of the template: the largest iPhone screenshot size.
inline constexpr int kTemplateWidth = 1290;
inline constexpr int kTemplateHeight = 2796;

// POSTs {"messages": [system, user = `prompt`], "model": .., "temperature": 0.7} to
// "{base}/chat/completions" once; the reply's status is not looked at, its body is read as
// JSON. When the body has a "usage" member, one usage row "screenshot_template" is written
// (counts that are not non-negative integers count 0; written even when all are 0; a failed
// write is ignored). The first choice's content (empty when missing or not a string) is
// trimmed, stripped of code fences and trimmed again, and must parse as JSON; the result is
// that cleaned text, not re-serialised (its shape is not checked).
// Errors: the HTTP client's text for a client that can't be built, a failed or timed-out
// transfer ("error decoding response body" for a body that isn't JSON), else
// "AI returned invalid JSON: {reader message}".
std::expected<std::string, std::string> generate_screenshot_template(
    const AIConfig& config, std::string_view prompt, db::Database* database = nullptr,
    std::chrono::milliseconds timeout = kScreenshotTemplateTimeout);

}  // namespace kavrel::ai
