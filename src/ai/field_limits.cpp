/*
 * Fits model replies to store fields by cutting at a separator and removing surrounding quotes.
 */
#include "ai/field_limits.h"

#include "text/text.h"

namespace kavrel::ai::detail {

std::string fit_to_limit(std::string_view text, std::size_t limit, char separator) {
  if (text::char_count(text) <= limit) return std::string(text);
  const std::string_view kept = text::truncate_chars(text, limit);
  // The last piece goes even if it was complete: "run,walk,swim" with limit 8 keeps "run,walk",
  // then becomes "run".
  const std::size_t cut = kept.rfind(separator);
  return std::string(cut == std::string_view::npos ? kept : kept.substr(0, cut));
}

std::string strip_surrounding_quotes(std::string_view text) {
  text = text::trim(text);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return std::string(text::trim(text));
}

}  // namespace kavrel::ai::detail
