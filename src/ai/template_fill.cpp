/*
 * Copies a template to the output in one pass, swapping placeholders for values on the way. Values
 * go straight to the output and are not scanned again.
 */
#include "ai/template_fill.h"

#include <cstddef>
#include <vector>

namespace kavrel::ai {

std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> args(values);
  std::string out;
  out.reserve(tmpl.size() + 64);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] == '{') {
      const std::size_t close = tmpl.find('}', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view inside = tmpl.substr(i + 1, close - i - 1);
        bool digits = true;
        std::size_t index = 0;
        for (char c : inside) {
          // Testing the limit before multiplying keeps index at 10009 or less, so long digit
          // strings can't overflow.
          if (c < '0' || c > '9' || index > 1000) {
            digits = false;
            break;
          }
          index = index * 10 + static_cast<std::size_t>(c - '0');
        }
        if (digits) {
          if (inside.empty()) index = next++;
          if (index < args.size()) {
            out.append(args[index]);
          } else {
            out.append(tmpl.substr(i, close - i + 1));
          }
          i = close + 1;
          continue;
        }
      }
    }
    // Only the brace is copied, so in "{a {0}" the later placeholder is still found.
    out.push_back(tmpl[i]);
    ++i;
  }
  return out;
}

}  // namespace kavrel::ai
