// Full case mapping through ICU in the root locale, so results don't depend on the
// user's locale (no Turkish dotless i unless asked for).
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <climits>
#include <cstdint>

#include "text/text.h"

namespace kavrel::text {
namespace {

constexpr const char* kRootLocale = "";

enum class Mapping { Lower, Upper, Fold };

std::string map_case(std::string_view text, Mapping mapping) {
  // ICU wants well-formed input; anything else is decoded lossily first.
  std::string owned;
  if (!is_valid_utf8(text)) {
    owned = from_utf8_lossy(text);
    text = owned;
  }
  // ICU measures text in int32_t; such a text is no store listing, leave it as it is.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  const icu::StringPiece input(text.data(), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  switch (mapping) {
    case Mapping::Lower:
      icu::CaseMap::utf8ToLower(kRootLocale, 0, input, sink, nullptr, status);
      break;
    case Mapping::Upper:
      icu::CaseMap::utf8ToUpper(kRootLocale, 0, input, sink, nullptr, status);
      break;
    case Mapping::Fold:
      icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, input, sink, nullptr, status);
      break;
  }
  // Only allocation failure can fail here; leave the text as it is then.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, Mapping::Lower); }

std::string to_upper(std::string_view text) { return map_case(text, Mapping::Upper); }

std::string fold_case(std::string_view text) { return map_case(text, Mapping::Fold); }

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return fold_case(a) == fold_case(b);
}

}  // namespace kavrel::text
