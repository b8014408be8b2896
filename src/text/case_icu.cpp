// Full case mapping through ICU in the root locale, so results don't depend on the
// user's locale (no Turkish dotless i unless asked for).
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include "runtime/modules.h"
#include "text/case_module.h"

KAVREL_DEFINE_MODULE();

namespace kavrel::text {
namespace {

constexpr const char* kRootLocale = "";

std::string map_case(std::string_view text, CaseMapping mapping) {
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  const icu::StringPiece input(text.data(), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  switch (mapping) {
    case CaseMapping::Lower:
      icu::CaseMap::utf8ToLower(kRootLocale, 0, input, sink, nullptr, status);
      break;
    case CaseMapping::Upper:
      icu::CaseMap::utf8ToUpper(kRootLocale, 0, input, sink, nullptr, status);
      break;
    case CaseMapping::Fold:
      icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, input, sink, nullptr, status);
      break;
  }
  // Only allocation failure can fail here; leave the text as it is then.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

constexpr CaseFunctions kFunctions{&map_case};

}  // namespace
}  // namespace kavrel::text

extern "C" const kavrel::text::CaseFunctions* kavrel_text_case_functions() {
  return &kavrel::text::kFunctions;
}
