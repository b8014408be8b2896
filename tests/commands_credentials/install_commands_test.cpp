// The installer's two commands: the JSON the settings page receives (the installer itself is
// tested in tests/cli_install).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/settings_page_commands.h"
#include "support/temp_dir.h"

namespace kavrel::commands::testing {
namespace {

namespace fs = std::filesystem;

TEST(InstallCommands, StatusAndInstallAsThePageSeesThem) {
  test::TempDir dir("kavrel-install-cmd-");
  const fs::path exe = dir / "app" / "kavrel";
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "#!/bin/sh\n";
  cli_install::Installer installer;
  installer.link_path = dir / "bin" / "kavrel";
  installer.executable_path = [exe]() -> std::expected<fs::path, std::string> { return exe; };
  installer.as_root = true;  // no prompt: the link is made directly in the temporary folder

  auto before = cmd_get_cli_install_status(installer);
  ASSERT_TRUE(before);
  EXPECT_EQ(
      json::to_compact(*before),
      R"({"installed":false,"path":")" + installer.link_path.string() + R"(","platform":"linux"})");
  auto installed = cmd_install_cli(installer);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(json::to_compact(*installed),
            R"("CLI command installed! Open a new terminal and run: kavrel --help")");
  EXPECT_EQ(cmd_get_cli_install_status(installer)->at("installed"), true);
  EXPECT_EQ(json::to_compact(*cmd_install_cli(installer)),
            R"("CLI command is already installed.")");

  installer.executable_path = []() -> std::expected<fs::path, std::string> {
    return std::unexpected(std::string("gone"));
  };
  EXPECT_EQ(cmd_install_cli(installer).error(), "Could not determine app path: gone");
}

}  // namespace
}  // namespace kavrel::commands::testing
