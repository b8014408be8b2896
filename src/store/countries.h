// Store countries of the content languages: the two-letter, lower-case storefront country
// that store requests send for a language (`gl` on Google Play, `country`/`cc` on the
// App Store).
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace kavrel::store {

// One row per content language, in the order they are compared.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kLanguageCountries{{
    {"en", "us"}, {"es", "es"}, {"de", "de"}, {"fr", "fr"},  {"pt", "br"}, {"it", "it"},
    {"ja", "jp"}, {"ko", "kr"}, {"hi", "in"}, {"ru", "ru"},  {"tr", "tr"}, {"nl", "nl"},
    {"vi", "vn"}, {"th", "th"}, {"id", "id"}, {"sv", "se"},  {"pl", "pl"}, {"ms", "my"},
    {"bn", "bd"}, {"da", "dk"}, {"no", "no"}, {"fi", "fi"},  {"cs", "cz"}, {"ro", "ro"},
    {"el", "gr"}, {"hu", "hu"}, {"uk", "ua"}, {"fil", "ph"},
}};

inline constexpr std::string_view kFallbackCountry = "us";

// The storefront country of a content-language code. The whole code is compared byte for
// byte (no trimming, no case folding, no region suffixes: "pt-BR" and "PT" are unknown);
// unknown codes give "us". The result points at a constant and stays valid for the life
// of the program.
constexpr std::string_view lang_to_country(std::string_view language) {
  if (language.size() != 2 && language.size() != 3) return kFallbackCountry;
  for (const auto& [code, country] : kLanguageCountries)
    if (code == language) return country;
  return kFallbackCountry;
}

}  // namespace kavrel::store
