// Case mapping: ASCII here, everything else through the ICU module (text/case_module.h).
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "runtime/modules.h"
#include "text/case_module.h"
#include "text/text.h"

namespace kavrel::text {
namespace {

bool all_ascii(std::string_view text) {
  // Eight bytes at a time: the common case is short ASCII text (keywords, languages, ids).
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// On ASCII the root locale's mappings (and folding) only change the letters A-Z / a-z.
std::string map_ascii(std::string_view text, CaseMapping mapping) {
  std::string out(text);
  const bool upper = mapping == CaseMapping::Upper;
  for (char& c : out) {
    if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c ^= 0x20;
  }
  return out;
}

// Opened once per process; a program without its module can't map such text at all.
const CaseFunctions& functions() {
  static const auto table = []() -> std::expected<const CaseFunctions*, std::string> {
    auto entry =
        runtime::open_module_entry<decltype(kavrel_text_case_functions)>(kCaseModule, kCaseEntry);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return (*entry)();
  }();
  if (!table) throw std::runtime_error("case mapping is unavailable: " + table.error());
  return **table;
}

std::string map_case(std::string_view text, CaseMapping mapping) {
  if (all_ascii(text)) return map_ascii(text, mapping);
  // ICU wants well-formed input; anything else is decoded lossily first.
  std::string owned;
  if (!is_valid_utf8(text)) {
    owned = from_utf8_lossy(text);
    text = owned;
  }
  // ICU measures text in int32_t; such a text is no store listing, leave it as it is.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
  return functions().map_case(text, mapping);
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, CaseMapping::Lower); }

std::string to_upper(std::string_view text) { return map_case(text, CaseMapping::Upper); }

std::string fold_case(std::string_view text) { return map_case(text, CaseMapping::Fold); }

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return fold_case(a) == fold_case(b);
}

}  // namespace kavrel::text
