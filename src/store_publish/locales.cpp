/*
 * Maps short language codes to the locale codes Google Play and the App Store use, through one
 * fixed table. Both lookups share find and hand back the given code when no row matches, so
 * "en-GB" passes through unchanged.
 */
#include <array>
#include <string_view>

#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace {

struct LocaleRow {
  std::string_view language, play, apple;
};

constexpr std::array<LocaleRow, 28> kLocales{{
    {"en", "en-US", "en-US"}, {"es", "es-ES", "es-ES"}, {"pt", "pt-BR", "pt-BR"},
    {"fr", "fr-FR", "fr-FR"}, {"de", "de-DE", "de-DE"}, {"it", "it-IT", "it"},
    {"nl", "nl-NL", "nl-NL"}, {"ru", "ru-RU", "ru"},    {"pl", "pl-PL", "pl"},
    {"sv", "sv-SE", "sv"},    {"da", "da-DK", "da"},    {"no", "no-NO", "no"},
    {"fi", "fi-FI", "fi"},    {"cs", "cs-CZ", "cs"},    {"ro", "ro-RO", "ro"},
    {"el", "el-GR", "el"},    {"hu", "hu-HU", "hu"},    {"uk", "uk-UA", "uk"},
    {"tr", "tr-TR", "tr"},    {"hi", "hi-IN", "hi"},    {"bn", "bn-BD", "bn"},
    {"ja", "ja-JP", "ja"},    {"ko", "ko-KR", "ko"},    {"vi", "vi-VN", "vi"},
    {"th", "th-TH", "th"},    {"id", "id-ID", "id"},    {"ms", "ms-MY", "ms"},
    {"fil", "fil-PH", "fil"},
}};

// The match is exact, case included: "EN" finds no row. Rows live in static storage, so the
// pointer stays valid.
const LocaleRow* find(std::string_view language) {
  for (const LocaleRow& row : kLocales)
    if (row.language == language) return &row;
  return nullptr;
}

}  // namespace

std::string_view to_play_locale(std::string_view language) {
  const LocaleRow* row = find(language);
  // In the fallback the result views the caller's own text, which must outlive it.
  return row != nullptr ? row->play : language;
}

std::string_view to_apple_locale(std::string_view language) {
  const LocaleRow* row = find(language);
  return row != nullptr ? row->apple : language;
}

}  // namespace kavrel::store_publish
