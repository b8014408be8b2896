// Unicode White_Space: the property as Unicode defines it (the set has been stable since
// Unicode 6.3), so trimming matches what users see as blank in every script.
#include "text/text.h"

namespace kavrel::text {

bool is_white_space(char32_t ch) {
  switch (ch) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return ch >= 0x2000 && ch <= 0x200A;
  }
}

namespace {

// Length of the White_Space character at `i`, or 0 when there is none there.
std::size_t space_at(std::string_view text, std::size_t i) {
  const Decoded d = decode_at(text, i);
  return d.valid && is_white_space(d.ch) ? d.length : 0;
}

std::size_t start_of_content(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = space_at(text, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

std::size_t end_of_content(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = floor_char_boundary(text, end - 1);
    if (space_at(text, start) != end - start) break;
    end = start;
  }
  return end;
}

}  // namespace

std::string_view trim_start(std::string_view text) { return text.substr(start_of_content(text)); }

std::string_view trim_end(std::string_view text) { return text.substr(0, end_of_content(text)); }

std::string_view trim(std::string_view text) { return trim_start(trim_end(text)); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t i = 0;
  std::size_t run_start = std::string_view::npos;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    const bool space = d.valid && is_white_space(d.ch);
    if (space && run_start != std::string_view::npos) {
      runs.push_back(text.substr(run_start, i - run_start));
      run_start = std::string_view::npos;
    } else if (!space && run_start == std::string_view::npos) {
      run_start = i;
    }
    i += d.length;
  }
  if (run_start != std::string_view::npos) runs.push_back(text.substr(run_start));
  return runs;
}

}  // namespace kavrel::text
