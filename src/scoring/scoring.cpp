/*
 * Scores a keyword against the titles and metadata of a store search's top apps. Opportunity adds
 * four parts: exact title hits, uncovered words, competition and keyword length. A keyword with
 * CJK characters is measured by character pairs, another by significant words matched through
 * words_match. Difficulty adds five parts from title hits, rating counts, big apps, average
 * ratings and developer variety, with fixed middle values where the metadata is missing. Both
 * lowercase the keyword and titles first, because the substring and word comparisons are
 * byte-exact.
 */
#include "scoring/scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "text/text.h"

namespace kavrel::scoring {
namespace {

// ln(10,000,000): a mean of ten million ratings is the top of the rating-count scale.
constexpr double kLnTenMillion = 16.11809565095832;

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::vector<std::string> lowercase_all(const std::vector<std::string>& titles) {
  std::vector<std::string> out;
  out.reserve(titles.size());
  for (const auto& title : titles) out.push_back(text::to_lower(title));
  return out;
}

// Spaces, Latin letters and digits are dropped, so a mixed keyword is scored for coverage and
// length by its CJK characters alone.
std::vector<char32_t> cjk_chars(std::string_view lowered) {
  std::vector<char32_t> out;
  for (char32_t ch : text::to_utf32(lowered))
    if (is_cjk_char(ch)) out.push_back(ch);
  return out;
}

// The competition part from m, the number of top apps taken to compete for the keyword.
double competition_points(std::size_t m) {
  // The bounds are inclusive and the points fall as m grows: 8 competing apps give 0.105, 9 give
  // 0.0825.
  if (m <= 3) return 0.1275;
  if (m <= 8) return 0.105;
  if (m <= 15) return 0.0825;
  if (m <= 25) return 0.06;
  if (m <= 40) return 0.0375;
  return 0.0225;
}

// Takes the keyword's length in words minus 2, so one word arrives as -1 and gets the lowest
// value, and five or more get 0.25.
double length_points(std::int64_t i) {
  if (i < 0) return 0.075;
  if (i == 0) return 0.1375;
  if (i == 1) return 0.1875;
  if (i == 2) return 0.225;
  return 0.25;
}

// Later big apps add less than the first: 8, then 5, 3 and 3 more points, with nothing added
// beyond the fourth.
double big_app_points(std::size_t big_apps) {
  switch (big_apps) {
    case 0:
      return 0.0;
    case 1:
      return 8.0;
    case 2:
      return 13.0;
    case 3:
      return 16.0;
    default:
      return 19.0;
  }
}

}  // namespace

bool is_cjk_char(char32_t ch) {
  return (ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0x3400 && ch <= 0x4DBF) ||
         (ch >= 0x3040 && ch <= 0x30FF) || (ch >= 0xAC00 && ch <= 0xD7AF) ||
         (ch >= 0x1100 && ch <= 0x11FF) || (ch >= 0x0E00 && ch <= 0x0E7F);
}

std::vector<std::string_view> significant_words(std::string_view lowercased_keyword) {
  std::vector<std::string_view> out;
  for (std::string_view word : text::split_whitespace(lowercased_keyword)) {
    // The whole word must equal a stop word, so "app," with its comma is kept.
    if (std::find(std::begin(kStopWords), std::end(kStopWords), word) == std::end(kStopWords))
      out.push_back(word);
  }
  return out;
}

bool words_match(std::string_view w, std::string_view x) {
  if (w == x) return true;
  // b is in bytes while shared below counts characters. "cat" and "cats" match with 3 shared and b
  // = 3; "planet" and "plastic" share 3 but b is 6, so they don't.
  const std::size_t b = std::min(w.size(), x.size());
  if (b < 3) return false;
  std::size_t shared = 0;
  std::size_t wi = 0;
  std::size_t xi = 0;
  while (wi < w.size() && xi < x.size()) {
    const text::Decoded a = text::decode_at(w, wi);
    const text::Decoded c = text::decode_at(x, xi);
    // Steps by whole characters, so two different characters that begin with the same bytes don't
    // count as partly shared.
    if (a.length != c.length || w.substr(wi, a.length) != x.substr(xi, c.length)) break;
    ++shared;
    wi += a.length;
    xi += c.length;
  }
  return shared > 3 || (shared == 3 && b <= 5);
}

double calculate_opportunity(std::string_view keyword, const std::vector<std::string>& titles) {
  if (titles.empty()) return 1.0;

  const std::string k = text::to_lower(keyword);
  const std::vector<std::string> lowered = lowercase_all(titles);
  const std::vector<char32_t> cjk = cjk_chars(k);
  const bool is_cjk = !cjk.empty();

  // c counts titles, not occurrences. It sets the exact part: 0 titles give 0.2, one gives 0.3 *
  // 0.2 = 0.06, two give 0.02, and three or more give 0.
  std::size_t c = 0;
  for (const auto& t : lowered)
    if (contains(t, k)) ++c;

  // Titles that already carry the whole keyword.
  const double exact =
      c == 0 ? 0.2 : std::clamp(0.5 - 0.2 * static_cast<double>(c), 0.0, 0.5) * 0.2;

  // How much of the keyword the titles leave uncovered.
  std::size_t h = 0;
  // Runs from 1.0 when nothing is covered down to 0.25 when everything is. Two of four words found
  // give 2 / 4 * 0.75 + 0.25 = 0.625.
  double coverage = 0.0;
  if (is_cjk) {
    std::vector<std::string> units;
    // A single character forms no pair, so it is its own unit; this also keeps the division by u
    // below from dividing by zero.
    if (cjk.size() == 1) {
      units.push_back(text::encode_utf8(cjk[0]));
    } else {
      // The pairs overlap: four characters give three units.
      for (std::size_t i = 0; i + 1 < cjk.size(); ++i)
        units.push_back(text::encode_utf8(cjk[i]) + text::encode_utf8(cjk[i + 1]));
    }
    std::string joined;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
      // The space keeps a pair from matching across the end of one title and the start of the
      // next.
      if (i > 0) joined += ' ';
      joined += lowered[i];
    }
    for (const auto& unit : units)
      if (contains(joined, unit)) ++h;
    const double u = static_cast<double>(units.size());
    coverage = (u - static_cast<double>(h)) / u * 0.75 + 0.25;
  } else {
    const std::vector<std::string_view> words = significant_words(k);
    // Must come before the division by n_words. A keyword such as "best free app" ends here.
    if (words.empty()) return 0.5;
    std::vector<std::vector<std::string_view>> title_words;
    title_words.reserve(lowered.size());
    for (const auto& t : lowered) title_words.push_back(text::split_whitespace(t));
    for (std::string_view w : words) {
      bool matched = false;
      for (const auto& tw : title_words) {
        for (std::string_view x : tw) {
          if (words_match(w, x)) {
            matched = true;
            break;
          }
        }
        // One matching title is enough: h counts keyword words found somewhere, not the titles
        // that hold them.
        if (matched) break;
      }
      if (matched) ++h;
    }
    const double n_words = static_cast<double>(words.size());
    coverage = (n_words - static_cast<double>(h)) / n_words * 0.75 + 0.25;
  }

  // Competition: how many of the top apps aim at the keyword.
  const std::size_t n = c + std::min(titles.size(), h);
  double competition = 0.0;
  if (n > 0) {
    // Half the title count is the floor. With 50 titles, c = 2 and h = 1, n is 3 but 25 is used,
    // giving 0.06 instead of 0.1275.
    competition = competition_points(std::max(n, titles.size() / 2));
  } else if (titles.size() < 3) {
    competition = 0.15;
  } else {
    // Without hits a third of the list is still taken as competing: 50 titles give 16, so 0.06.
    competition = competition_points(titles.size() / 3);
  }

  // Longer keywords face fewer rivals.
  std::int64_t i = 0;
  if (is_cjk) {
    // Two characters count as one word, rounded up: 5 characters make 3 words, so i is 1.
    i = static_cast<std::int64_t>((cjk.size() + 1) / 2) - 2;
  } else {
    // Stop words count towards length here, unlike in coverage: "best photo app" has three words
    // and i = 1.
    i = static_cast<std::int64_t>(text::split_whitespace(k).size()) - 2;
  }
  const double length = length_points(i);

  // The parts reach at most 0.2, 0.4, 0.15 and 0.25, which together make 1.0.
  const double result = ((exact + coverage * 0.4) + competition) + length;
  return std::clamp(result, 0.0, 1.0);
}

double calculate_difficulty(std::string_view keyword, const std::vector<std::string>& titles,
                            const std::vector<store::AppMetadata>& metadata) {
  // Also guards the divisions by title_count below.
  if (titles.empty()) return 0.0;

  const std::string k = text::to_lower(keyword);
  const double title_count = static_cast<double>(titles.size());

  std::size_t holding = 0;
  for (const auto& t : lowercase_all(titles))
    if (contains(t, k)) ++holding;
  // Worth up to 25 points: 5 of 20 titles give 6.25.
  const double title_part = static_cast<double>(holding) / title_count * 100.0 * 0.25;

  // Rating counts: a saturating sum, so absurd figures cannot wrap around.
  std::uint64_t count_sum = 0;
  std::size_t count_n = 0;
  std::size_t big_apps = 0;
  for (const auto& m : metadata) {
    if (!m.rating_count) continue;
    const std::uint64_t v = *m.rating_count;
    // The test subtracts instead of adding, so it cannot wrap itself.
    count_sum = v > std::numeric_limits<std::uint64_t>::max() - count_sum
                    ? std::numeric_limits<std::uint64_t>::max()
                    : count_sum + v;
    ++count_n;
    if (v > 100'000) ++big_apps;
  }
  // Used when no app reports a rating count: 30 percent of this part's 30 points.
  double rating_count_part = 9.0;
  if (count_n > 0) {
    const double mean = static_cast<double>(count_sum) / static_cast<double>(count_n);
    // Raising the mean to at least 1 keeps the logarithm from going below zero or to minus
    // infinity. A mean of 1,000 gives about 42.9 here and 12.9 points after weighting.
    const double g = std::clamp(std::log(std::max(mean, 1.0)) / kLnTenMillion * 100.0, 0.0, 100.0);
    rating_count_part = g * 0.3;
  }

  double rating_sum = 0.0;
  std::size_t rating_n = 0;
  for (const auto& m : metadata) {
    if (!m.avg_rating) continue;
    rating_sum += *m.avg_rating;
    ++rating_n;
  }
  double rating_part = 5.0;
  if (rating_n > 0) {
    const double mean = rating_sum / static_cast<double>(rating_n);
    // A mean of 2.0 or less earns nothing and 5.0 earns the full 10; 4.4 gives 8.
    rating_part = std::clamp((mean - 2.0) / 3.0 * 100.0, 0.0, 100.0) * 0.1;
  }

  // Lowercased names in a set, so one developer spelled in different case counts once.
  std::set<std::string> developers;
  for (const auto& m : metadata)
    if (m.developer) developers.insert(text::to_lower(*m.developer));
  // Kept when no app names a developer. Otherwise 15 developers over 20 titles give (1 - 0.75) *
  // 15 = 3.75.
  double developer_part = 7.5;
  if (!developers.empty())
    developer_part = (1.0 - static_cast<double>(developers.size()) / title_count) * 100.0 * 0.15;

  const double result =
      (((title_part + rating_count_part) + big_app_points(big_apps)) + rating_part) +
      developer_part;
  return std::clamp(result, 0.0, 100.0);
}

}  // namespace kavrel::scoring
