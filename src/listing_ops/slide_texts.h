// New headline texts for the text elements of screenshot slides.
//
// Slides are the text of a JSON array of slides; a slide has "elements", an array of
// {"id", "type", "props"}. A text element ("type" exactly "text", a string "id") keeps its
// text in props "content" (older slides: props "text") and its styling in props
// "styledRuns". Only these keys are read and rewritten; every other key and value passes
// through unchanged. The document comes back compact, with the keys of every object in
// ascending byte order.
//
// The model marks one accented word of an element that had a coloured run ("**word**");
// that word becomes one run in the colour (and font weight, style and underline) of the
// element's first run that had a fill. Run positions are UTF-16 code units of "content",
// the way the slide editor measures its strings.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"

namespace kavrel::db {
class Database;
}

namespace kavrel::listing_ops {

inline constexpr std::string_view kInvalidSlidesPrefix = "Invalid slides JSON: ";
inline constexpr std::string_view kSerializeSlidesPrefix = "Failed to serialize slides: ";

// Which texts a rewrite takes and how it answers trouble.
enum class SlideTextRules {
  // The window's regenerate command: props "content" only, taken when it is not blank
  // (Unicode White_Space trimmed); every failure is an error for the caller.
  Strict,
  // Listing creation and expansion: props "content", else props "text", taken when not
  // empty; every failure hands the input back unchanged.
  Lenient,
};

// Rewrites the slides' texts through ai::rewrite_screenshot_texts with `app_context` (one
// line naming the app) in `language` (a content language code). `keywords` is the caller's
// keyword list; the model is not given it. Strict rules:
//   - "Invalid slides JSON: {reader message}" when the text is not a JSON array (the empty
//     text included);
//   - the slides text unchanged when no element has a text (no request);
//   - the AI client's error text unchanged;
//   - "Failed to serialize slides: {message}" when the document can't be written.
// Elements without a new text keep their content and runs; surplus replies change nothing.
std::expected<std::string, std::string> rewrite_slide_texts(
    SlideTextRules rules, std::string_view slides_json, std::string_view app_context,
    const std::vector<std::string>& keywords, std::string_view language, const ai::AIConfig& config,
    db::Database* database, const ai::ChatOptions& options = {});

// The rewrite with the lenient rules, for callers that go on with the slides they had when
// it fails: the empty text and "[]" come back at once, and a text that isn't a JSON array,
// slides without texts, a failed request (logged as a warning) or a failed write give back
// `slides_json` unchanged. Never fails. The database records the request's token usage.
std::string rewrite_slides_for_language(std::string_view slides_json, std::string_view app_context,
                                        const std::vector<std::string>& keywords,
                                        std::string_view language, const ai::AIConfig& config,
                                        db::Database& database,
                                        const ai::ChatOptions& options = {});

// The UTF-16 code-unit offset of the character at `scalar_index` (a count of Unicode scalar
// values) in the UTF-8 `text`; an index past the end gives the text's full UTF-16 length.
std::size_t utf16_offset(std::string_view text, std::size_t scalar_index);

}  // namespace kavrel::listing_ops
