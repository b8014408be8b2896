// Opportunity and difficulty scores: the worked examples are golden values.
#include "scoring/scoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel::scoring {
namespace {

using store::AppMetadata;
using Titles = std::vector<std::string>;

constexpr double kTolerance = 5e-5;  // the examples give four decimals

TEST(Opportunity, WorkedExamples) {
  Titles fifty(50, "Yoga Daily");
  fifty[3] = "Fitness";
  fifty[17] = "Fitness";
  fifty[41] = "Fitness";
  struct Case {
    std::string keyword;
    Titles titles;
    double expected;
  };
  const Case cases[] = {
      {"habit tracker", {}, 1.0},
      {"best free app", {"Anything", "Else"}, 0.5},
      {"cat", {"Cats Game", "Dog Walker"}, 0.3625},
      {"habits", {"Habit Tracker", "Streak Board"}, 0.5025},
      {"habit tracker",
       {"Habit Tracker", "Habitual: Goal Planner", "Streak Board", "Simple Habit Tracker",
        "Daily Habit Tracker - Goals", "Day Planner"},
       0.3425},
      {"meal planner for families", {"Meal Plan Maker", "Recipe Box", "Grocery List"}, 0.7525},
      {"x", Titles(12, "Photo Editor"), 0.78},
      {"fitness", fifty, 0.235},
      {"\u5bb6\u8a08\u7c3f",
       {"\u5bb6\u8a08\u7c3f \u304b\u3093\u305f\u3093\u8a18\u9332",
        "\u30b7\u30f3\u30d7\u30eb\u5bb6\u8a08\u7c3f", "\u304a\u3053\u3065\u304b\u3044\u5e33"},
       0.3625},
      {"\u6771\u4eac \u30db\u30c6\u30eb",
       {"\u65c5\u884c\u4e88\u7d04", "\u683c\u5b89\u822a\u7a7a\u5238"},
       0.9375},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(calculate_opportunity(c.keyword, c.titles), c.expected, kTolerance) << c.keyword;
  }
}

TEST(Opportunity, EdgeCases) {
  // No words at all behaves like only stop words.
  EXPECT_DOUBLE_EQ(calculate_opportunity("", {"Anything"}), 0.5);
  EXPECT_DOUBLE_EQ(calculate_opportunity("   ", {"Anything"}), 0.5);
  // Upper case in the keyword and the titles is folded: same as the lowercase example.
  EXPECT_NEAR(calculate_opportunity("CAT", {"CATS GAME", "dog walker"}), 0.3625, kTolerance);
  // One CJK character is its own unit: found -> V 0.25, c 1 -> E 0.06, n 2 -> 0.1275,
  // q 1 -> i -1 -> 0.075.
  EXPECT_NEAR(calculate_opportunity("\u732b", {"\u732b\u30b2\u30fc\u30e0", "Dog"}), 0.3625,
              kTolerance);
  // Every result lies in 0..1.
  for (const auto& k : {"a b c d e f g", "zzz", "photo editor pro"}) {
    const double v = calculate_opportunity(k, {"Photo Editor", "Zzz"});
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
}

TEST(Opportunity, SignificantWordsDropStopWordsOnly) {
  EXPECT_EQ(significant_words("the best meal planner for my family app"),
            (std::vector<std::string_view>{"meal", "planner", "family"}));
  // Repeats stay; punctuation stays part of a word; it does not lowercase.
  EXPECT_EQ(significant_words("go go puzzle: - Free"),
            (std::vector<std::string_view>{"go", "go", "puzzle:", "-", "Free"}));
  EXPECT_TRUE(
      significant_words("a an or to in on of by my the for and app pro top with your free best")
          .empty());
  EXPECT_TRUE(significant_words(" \t\n").empty());
}

TEST(Opportunity, WordMatchRule) {
  struct Case {
    std::string w, x;
    bool match;
  };
  const Case cases[] = {
      {"cat", "cats", true},
      {"stone", "store", true},
      {"plan", "planner", true},
      {"stones", "stores", false},
      {"go", "google", false},
      {"go", "go", true},
      {"habits", "habit", true},
      {"planner", "plan", true},
      {"families", "family", true},
      {"abc", "abd", false},
      {"\u00e9t\u00e9s", "\u00e9t\u00e9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(words_match(c.w, c.x), c.match) << c.w << " / " << c.x;
}

TEST(Opportunity, CjkRanges) {
  for (char32_t ch : {U'\u4e00', U'\u9fff', U'\u3400', U'\u4dbf', U'\u3040', U'\u30ff', U'\uac00',
                      U'\ud7af', U'\u1100', U'\u11ff', U'\u0e00', U'\u0e7f'})
    EXPECT_TRUE(is_cjk_char(ch)) << static_cast<unsigned>(ch);
  for (char32_t ch : {U'a', U'\u3000', U'\u4dc0', U'\u0e80', U'\u1200', U'\uff21'})
    EXPECT_FALSE(is_cjk_char(ch)) << static_cast<unsigned>(ch);
}

AppMetadata meta(std::optional<double> rating, std::optional<std::uint64_t> count,
                 std::optional<std::string> developer) {
  AppMetadata m;
  m.avg_rating = rating;
  m.rating_count = count;
  m.developer = std::move(developer);
  return m;
}

TEST(Difficulty, WorkedExamples) {
  EXPECT_NEAR(
      calculate_difficulty("habit tracker",
                           {"Habit Tracker", "Habit Tracker Pro", "Streak Board", "Day Planner"},
                           {meta(4.7, 250'000, "Acme Labs"), meta(4.5, 120'000, "acme labs"),
                            meta(4.1, 800, "Solo Dev"), AppMetadata{}}),
      62.9340, kTolerance);
  EXPECT_DOUBLE_EQ(calculate_difficulty("habit tracker", {"Habit Tracker"}, {}), 46.5);
  EXPECT_DOUBLE_EQ(calculate_difficulty("habit tracker", {}, {meta(5.0, 1'000'000, "X")}), 0.0);
  // Five developers over three titles: the developer part is -10, only the sum is clamped.
  EXPECT_NEAR(calculate_difficulty("tracker", {"Tracker A", "Tracker B", "Tracker C"},
                                   {meta({}, {}, "a"), meta({}, {}, "b"), meta({}, {}, "c"),
                                    meta({}, {}, "d"), meta({}, {}, "e")}),
              29.0, 1e-9);
  // Exactly 100,000 ratings is not a big app; 100,001 is.
  EXPECT_NEAR(calculate_difficulty("kw", {"kw"}, {meta({}, 100'000, {})}), 58.9286, kTolerance);
  EXPECT_NEAR(calculate_difficulty("kw", {"kw"}, {meta({}, 100'001, {})}), 66.9286, kTolerance);
  // An empty keyword is contained in every title: title part 25.
  EXPECT_DOUBLE_EQ(calculate_difficulty("", {"A", "B"}, {}), 25.0 + 9.0 + 5.0 + 7.5);
}

TEST(Difficulty, RatingPartBounds) {
  // Title part 0, rating counts none (9), developers none (7.5): the rating part alone varies.
  struct Case {
    std::vector<AppMetadata> metadata;
    double rating_part;
  };
  const Case cases[] = {
      {{meta(2.0, {}, {})}, 0.0},
      {{meta(1.0, {}, {}), meta(1.5, {}, {})}, 0.0},
      {{meta(5.0, {}, {})}, 10.0},
      {{meta(3.5, {}, {}), AppMetadata{}}, 5.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(calculate_difficulty("zzz", {"Other"}, c.metadata), 9.0 + c.rating_part + 7.5,
                1e-9);
}

TEST(Difficulty, HugeRatingCountsSaturate) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const double v = calculate_difficulty("kw", {"kw", "kw"}, {meta({}, max, {}), meta({}, max, {})});
  // Title part 25, rating-count part 30 (clamped scale), 2 big apps 13, rating 5, devs 7.5.
  EXPECT_NEAR(v, 25.0 + 30.0 + 13.0 + 5.0 + 7.5, 1e-9);
}

}  // namespace
}  // namespace kavrel::scoring
