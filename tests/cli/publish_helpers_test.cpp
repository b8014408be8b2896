// The language filter of `publish`: codes compared with ASCII letters folded, the listings'
// own order kept, each listing at most once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"

namespace kavrel::cli {
namespace {

std::vector<db::StoreListing> listings(std::vector<std::string> languages) {
  std::vector<db::StoreListing> out;
  for (auto& language : languages) {
    db::StoreListing l;
    l.language = std::move(language);
    out.push_back(std::move(l));
  }
  return out;
}

TEST(PublishLanguageFilter, Cases) {
  struct Case {
    std::string option;
    std::vector<std::string> group, selected;
  };
  const Case cases[] = {
      {"EN, ja", {"de", "en", "ja"}, {"en", "ja"}},
      {"ja,en", {"de", "en", "ja"}, {"en", "ja"}},  // the group's order
      {"en,EN, en ", {"en", "fr"}, {"en"}},         // once however often named
      {"pt-br", {"pt-BR", "pt-PT"}, {"pt-BR"}},     // letters folded, "-" equal
      {"fr,", {"de", "en"}, {}},                    // the empty item matches nothing
      {"", {"", "en"}, {""}},                       // ... but an empty language
      {"\u00c9S", {"\u00e9s"}, {}},                 // only A to Z are folded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const auto kept = filter_listings_by_languages(listings(c.group), split_comma_list(c.option));
    EXPECT_EQ(listing_languages(kept), c.selected);
  }
  EXPECT_EQ(listing_languages(listings({"de", "en"})), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(db_error_text(db::Error::no_rows()), "Query returned no rows");
}

}  // namespace
}  // namespace kavrel::cli
