// The case-mapping module, libkavrel_text_icu.so: the only code of the program that calls
// ICU. Text that is all ASCII is mapped in the core (text/case.cpp); anything else goes
// through this module, opened on first use, so that runs which never map other text (most
// command-line runs) never load ICU and its data.
#pragma once

#include <string>
#include <string_view>

namespace kavrel::text {

enum class CaseMapping { Lower, Upper, Fold };

// What the module provides. Raise runtime::kModuleInterface when this changes.
struct CaseFunctions {
  // `text` is well-formed UTF-8 of at most INT32_MAX bytes.
  std::string (*map_case)(std::string_view text, CaseMapping mapping);
};

inline constexpr const char* kCaseModule = "libkavrel_text_icu.so";
inline constexpr const char* kCaseEntry = "kavrel_text_case_functions";

}  // namespace kavrel::text

extern "C" const kavrel::text::CaseFunctions* kavrel_text_case_functions();
