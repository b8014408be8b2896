// Text rules shared by the listing operations: how a reply is cut to a store field's
// character limit, and the quote stripping of single-field replies. Internal to src/ai.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::ai::detail {

// `text` unchanged when it has at most `limit` characters (Unicode scalar values).
// Otherwise its first `limit` characters, then cut before the last `separator` among them
// when there is one, so no word (or, with ',', no keyword) is left half-written. Nothing is
// trimmed afterwards: a cut at a leading blank leaves the empty text.
std::string fit_to_limit(std::string_view text, std::size_t limit, char separator);

// Trimmed, every leading and trailing double quote removed, trimmed again: models like to
// quote a single text they were asked to write.
std::string strip_surrounding_quotes(std::string_view text);

}  // namespace kavrel::ai::detail
