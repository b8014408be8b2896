// The storefront country of each content language.
#include <gtest/gtest.h>

#include <set>

#include "store/store.h"

namespace kavrel::store {
namespace {

TEST(LangToCountry, EveryContentLanguageHasItsStorefront) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"en", "us"}, {"es", "es"}, {"de", "de"}, {"fr", "fr"},  {"pt", "br"}, {"it", "it"},
      {"ja", "jp"}, {"ko", "kr"}, {"hi", "in"}, {"ru", "ru"},  {"tr", "tr"}, {"nl", "nl"},
      {"vi", "vn"}, {"th", "th"}, {"id", "id"}, {"sv", "se"},  {"pl", "pl"}, {"ms", "my"},
      {"bn", "bd"}, {"da", "dk"}, {"no", "no"}, {"fi", "fi"},  {"cs", "cz"}, {"ro", "ro"},
      {"el", "gr"}, {"hu", "hu"}, {"uk", "ua"}, {"fil", "ph"},
  };
  std::set<std::string_view> languages;
  int same = 0;
  for (const auto& [language, country] : rows) {
    EXPECT_EQ(lang_to_country(language), country) << language;
    languages.insert(language);
    if (language == country) ++same;
  }
  EXPECT_EQ(languages.size(), 28u);
  EXPECT_EQ(same, 14);
}

TEST(LangToCountry, AnythingElseIsUs) {
  for (std::string_view other :
       {"PT", "pt-BR", "en-US", "zh", "f", "", "fil ", " fi", "fill", "Fi", "xx"})
    EXPECT_EQ(lang_to_country(other), "us") << other;
  EXPECT_EQ(lang_to_country("fi"), "fi");
}

TEST(LangToCountry, IsAConstantExpression) {
  static_assert(lang_to_country("pt") == "br");
  static_assert(lang_to_country("fil") == "ph");
  static_assert(lang_to_country("xx") == "us");
}

}  // namespace
}  // namespace kavrel::store
