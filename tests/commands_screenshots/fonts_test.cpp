// The editor's font menu: the tidying of the system's family names, and the list that
// fontconfig gives on this machine.
#include "platform/fonts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/screenshot_commands.h"
#include "commands_screenshots/screenshot_env.h"

namespace kavrel::commands::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The cases pin font_menu down to three effects: names starting with "." or "#" go, the rest are
// ordered by their lower-cased bytes with ties left in the given order, and byte-equal neighbours
// become one. With Inter, Inter, Roboto, Inter the sort brings the last Inter beside the others,
// so one is left; in Inter, inter, Inter the keys tie, the order stays and no two neighbours are
// equal.
TEST(FontMenu, Table) {
  struct Case {
    std::vector<std::string> families;
    std::vector<std::string> menu;
    std::string why;
  };
  // In the accent case both names with an accent start with the same two bytes once lower-cased,
  // so the next letter decides and c comes before l.
  const Case cases[] = {
      {{"Baskerville", ".SF NS", "avenir", "#Symbols", "Arial"},
       {"Arial", "avenir", "Baskerville"},
       "private faces dropped, case-insensitive order"},
      {{}, {}, "no fonts"},
      {{"", "B", ""}, {"", "B"}, "an empty name stays (once)"},
      {{"Zeta", "zeta", "ZETA", "zeta"},
       {"Zeta", "zeta", "ZETA", "zeta"},
       "same lower-case form: the system's order, no byte-equal neighbours"},
      {{"Inter", "Inter", "Roboto", "Inter"}, {"Inter", "Roboto"}, "repeats go"},
      {{"Inter", "inter", "Inter"}, {"Inter", "inter", "Inter"}, "only neighbours count"},
      {{"\u00C9lan", "Zed", "elan", "\u00E9cole"},
       {"elan", "Zed", "\u00E9cole", "\u00C9lan"},
       "lower-cased bytes: \u00E9 sorts after z"},
      {{"\u0130stanbul", "ink"}, {"ink", "\u0130stanbul"}, "full lower-casing (i + dot above)"},
      {{".hidden", "#x", ".", "#"}, {}, "nothing left"},
      {{" Leading", "A"}, {" Leading", "A"}, "a blank sorts first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(font_menu(c.families), c.menu) << c.why;
  }
}

TEST_F(ScreenshotCommands, FontListComesFromFontconfig) {
  // scripts/setup installs fonts-dejavu-core.
  const auto families = platform::installed_font_families();
  EXPECT_TRUE(std::ranges::find(families, "DejaVu Sans") != families.end());

  const Answer answer = call("cmd_list_system_fonts", "{}");
  // Stop here on a failure, or an error text would be parsed as the menu.
  ASSERT_TRUE(answer.ok) << answer.text;
  auto menu = json::parse(answer.text);
  ASSERT_TRUE(menu && menu->is_array()) << answer.text;
  const auto names = menu->get<std::vector<std::string>>();
  // The command has to tidy the same family list in the same way as a direct call.
  EXPECT_EQ(names, font_menu(families));
  EXPECT_TRUE(std::ranges::find(names, "DejaVu Sans") != names.end());
  // Only neighbours are compared, by their bytes, because font_menu may keep equal names that
  // stand apart.
  EXPECT_TRUE(std::ranges::adjacent_find(names) == names.end()) << "a name twice in a row";
}

}  // namespace
}  // namespace kavrel::commands::testing
