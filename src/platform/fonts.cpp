/*
 * Lists the installed font families by asking fontconfig for the family names of each font and
 * choosing one name per font. The fontconfig objects sit in unique_ptrs whose deleters call the
 * matching destroy function, and names are copied into strings before the font set goes away. If a
 * fontconfig object can't be made, the list comes back empty rather than as an error.
 */
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <optional>
#include <string_view>

namespace kavrel::platform {

namespace {

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

const char* as_text(const FcChar8* value) { return reinterpret_cast<const char*>(value); }

// The family name of one listed font: the one marked English, else the first.
std::optional<std::string> family_of(FcPattern* font) {
  FcChar8* first = nullptr;
  FcChar8* family = nullptr;
  // Names and languages are parallel lists: entry i of FC_FAMILYLANG belongs to entry i of
  // FC_FAMILY. With languages ja, en the name at index 1 is returned.
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    if (first == nullptr) first = family;
    FcChar8* lang = nullptr;
    if (FcPatternGetString(font, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
        std::string_view(as_text(lang)) == "en") {
      // The pointer belongs to the pattern, so the text is copied and never freed here.
      return std::string(as_text(family));
    }
  }
  if (first == nullptr) return std::nullopt;
  return std::string(as_text(first));
}

}  // namespace

std::vector<std::string> installed_font_families() {
  std::vector<std::string> families;
  // A configuration of our own per call: no shared fontconfig state between threads, and
  // the font list as it is now.
  std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) return families;
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  // The nullptr ends the argument list. Without FC_FAMILYLANG the listed fonts would carry no
  // languages, and family_of would fall back to the first name.
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr));
  if (!pattern || !objects) return families;
  // An empty pattern sets no conditions, so it matches every font in the configuration.
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
      FcFontList(config.get(), pattern.get(), objects.get()));
  if (!fonts) return families;
  families.reserve(static_cast<std::size_t>(fonts->nfont));
  for (int i = 0; i < fonts->nfont; ++i) {
    // A font without a family name is skipped, so the result can be shorter than `nfont`.
    if (auto family = family_of(fonts->fonts[i])) families.push_back(std::move(*family));
  }
  return families;
}

}  // namespace kavrel::platform
