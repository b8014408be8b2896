// Keyword translation for a keyword scan: the words native speakers of the target language
// would type into a store's search field, one per input keyword, in input order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"

namespace kavrel::ai {

inline constexpr std::string_view kTranslateOperation = "translate";
inline constexpr float kTranslateTemperature = 0.3f;

// One chat call; the result has exactly keywords.size() entries, entry i being the
// translation of keywords[i] or keywords[i] itself where the model gave none. Translations
// are taken as the model wrote them (no trimming, filtering or de-duplication).
//
// The reply is read as a JSON array of strings, else as translations that name their source
// keyword (an object {"source": "translation"} or an array of objects holding the source
// and its translation as string members), else a repaired cut-off array, else a plain line
// list. A named source puts each translation on its own keyword; the positional forms are
// padded from the source keywords or cut to the keyword count (a positional reply that
// skipped a keyword in the middle can't be told apart and shifts the rest).
// Errors: the chat call's text unchanged, or "Failed to parse translations JSON: {}\nRaw
// content: {}" (the strict reading's error, the reply without its fences).
std::expected<std::vector<std::string>, std::string> translate_keywords(
    const AIConfig& config, const std::vector<std::string>& keywords,
    std::string_view target_language, db::Database* database = nullptr,
    const ChatOptions& options = {});

}  // namespace kavrel::ai
