// Texts of screenshot slides: fresh headlines written by the AI model for the slides' text
// elements (optionally with one accented word marked "**...**"), the reading of those accent
// markers into style runs, and the translation of slide texts into another language.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr std::string_view kRewriteScreenshotsOperation = "rewrite_screenshots";
inline constexpr float kRewriteScreenshotsTemperature = 0.8f;
inline constexpr std::string_view kScreenshotTranslateOperation = "screenshot_translate";
inline constexpr float kScreenshotTranslateTemperature = 0.3f;

// One text element of a slide (input) or its new text (result), keyed by the element's id.
struct ScreenshotText {
  std::string id;
  std::string text;

  bool operator==(const ScreenshotText&) const = default;
};

// One new headline per element, in the target language, from one chat call
// ("rewrite_screenshots", temperature 0.8, no token limit). The prompt asks for each
// element's headline within the character count of its current text and gives each
// position a role; elements whose id is in `accented_ids` get one word or phrase wrapped in
// "**" (pass the headline to parse_accent_markers). The reply is read as numbered lines
// ("1. text" or "1) text"); the k-th headline goes to the k-th element, extra headlines are
// dropped and missing ones leave their elements without a pair. Headlines are not measured
// against the limits. No elements: empty result without a call.
// Errors: the chat call's text unchanged; "AI produced repetitive output ('{word}' repeated
// {n} times). Try a larger model." when more than half of the reply's lines (with more than
// two lines) end in the same word.
std::expected<std::vector<ScreenshotText>, std::string> rewrite_screenshot_texts(
    const AIConfig& config, const std::vector<ScreenshotText>& elements,
    std::string_view app_description, std::string_view language,
    const std::set<std::string>& accented_ids, db::Database* database = nullptr,
    const ChatOptions& options = {});

// A coloured stretch of a headline. `start` and `end` are positions in the plain text in
// Unicode scalar values (not bytes, not UTF-16 units): `start` is the first accented
// character, `end` the position after the last one.
struct StyleRun {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string fill;

  bool operator==(const StyleRun&) const = default;
  // {"end": .., "fill": .., "start": ..} (a generic object: keys in byte order).
  nlohmann::json to_json() const;
};

struct AccentedText {
  std::string text;            // the headline without its "**" markers
  std::vector<StyleRun> runs;  // in text order
};

// Turns "Track your **workouts** easily" into "Track your workouts easily" with the run
// 11..19 in `fill`. A "**" followed by fewer than two characters is dropped; an opening "**"
// without a closing one accents everything after it but the last character; an empty pair
// ("****") gives no run. Never fails.
AccentedText parse_accent_markers(std::string_view headline, std::string_view fill);

// The texts translated into `target_language` (placed into the prompt as given, no code
// lookup), from one chat call ("screenshot_translate", temperature 0.3, no token limit)
// that exchanges the texts as the JSON array [{"id": .., "text": ..}]. The result is the
// reply's pairs in reply order, as the model gave them: its objects with a string "id" and
// a string "text" (other entries skipped; ids are not checked against the input). No
// elements: empty result without a call.
// Errors: the chat call's text unchanged; "Failed to parse translation JSON: {reader
// message}" when the reply (fences removed, sanitised) is not a JSON array.
std::expected<std::vector<ScreenshotText>, std::string> translate_screenshot_texts(
    const AIConfig& config, const std::vector<ScreenshotText>& elements,
    std::string_view target_language, db::Database* database = nullptr,
    const ChatOptions& options = {});

}  // namespace kavrel::ai
