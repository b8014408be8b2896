// Suggestions for mistyped words: which declared names look like what was typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::cli {

// The candidates that look like `word` (Jaro similarity above 0.7), least alike first (the
// best one last).
std::vector<std::string> similar(std::string_view word,
                                 const std::vector<std::string_view>& candidates);

}  // namespace kavrel::cli
