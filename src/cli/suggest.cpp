// Suggestions for mistyped words.
#include "cli/suggest.h"

#include <algorithm>
#include <utility>

#include "text/text.h"

namespace kavrel::cli {

namespace {

// Jaro similarity over characters, 0 (nothing alike) to 1 (equal).
double jaro(const std::u32string& a, const std::u32string& b) {
  // Both lengths count UTF-32 characters, so an accented letter weighs the same as a plain one.
  const std::size_t a_len = a.size();
  const std::size_t b_len = b.size();
  if (a_len == 0 && b_len == 0) return 1.0;
  if (a_len == 0 || b_len == 0) return 0.0;
  // Two characters may match only this many places apart: half the longer length, less one.
  // Lengths 6 and 4 give 6 / 2 - 1 = 2. A longest length of 1 halves to 0, and the guard keeps the
  // unsigned subtraction from wrapping.
  std::size_t range = std::max(a_len, b_len) / 2;
  range = range > 0 ? range - 1 : 0;
  std::vector<bool> a_flags(a_len, false);
  std::vector<bool> b_flags(b_len, false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a_len; ++i) {
    const std::size_t lo = i > range ? i - range : 0;
    const std::size_t hi = std::min(b_len, i + range + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // Each character of `b` is claimed once, so a repeated letter in `a` can't match the same
      // one twice.
      if (!b_flags[j] && a[i] == b[j]) {
        a_flags[i] = true;
        b_flags[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  // Both flag lists hold the same number of matches, so `k` steps through those of `b` without
  // running past its end.
  std::size_t transpositions = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < a_len; ++i) {
    if (!a_flags[i]) continue;
    while (!b_flags[k]) ++k;
    if (a[i] != b[k]) ++transpositions;
    ++k;
  }
  // A swapped pair was counted at both of its places. "martha" and "marhta" have 6 matches and 2
  // differences, so 1 transposition and (1 + 1 + 5/6) / 3 = 0.944.
  transpositions /= 2;
  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a_len) + m / static_cast<double>(b_len) +
          (m - static_cast<double>(transpositions)) / m) /
         3.0;
}

}  // namespace

std::vector<std::string> similar(std::string_view word,
                                 const std::vector<std::string_view>& candidates) {
  const std::u32string w = text::to_utf32(word);
  std::vector<std::pair<double, std::string>> scored;
  for (std::string_view c : candidates) {
    const std::u32string cand = text::to_utf32(c);
    // Matches can't outnumber the shorter word; when even a perfect match of it stays at
    // or under the threshold, skip the comparison (a huge argument against short names).
    const double shorter = static_cast<double>(std::min(w.size(), cand.size()));
    // The empty test comes first because the sizes are divisors. One letter against twenty reaches
    // at most (1 + 0.05 + 1) / 3 = 0.683 and is skipped.
    if (w.empty() || cand.empty() ||
        (shorter / static_cast<double>(w.size()) + shorter / static_cast<double>(cand.size()) +
         1.0) / 3.0 <=
            0.7) {
      continue;
    }
    const double score = jaro(w, cand);
    if (score > 0.7) scored.emplace_back(score, std::string(c));
  }
  // Stable, so equally similar names keep the order of `candidates`.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (auto& s : scored) out.push_back(std::move(s.second));
  return out;
}

}  // namespace kavrel::cli
