// The command-line installer as two commands of the settings page.
#include "commands/settings_page_commands.h"

namespace kavrel::commands {

// The installer gives a text either way: on success it becomes the reply's JSON string, on failure
// the error.
SettingsReply cmd_install_cli(const cli_install::Installer& installer) {
  auto message = cli_install::install(installer);
  if (!message) return std::unexpected(std::move(message.error()));
  return json::OrderedJson(std::move(*message));
}

// status() returns a plain value, so this command has no error branch, and a missing installation
// is reported through `installed`.
SettingsReply cmd_get_cli_install_status(const cli_install::Installer& installer) {
  const cli_install::InstallStatus status = cli_install::status(installer);
  json::OrderedJson out = json::OrderedJson::object();
  out["installed"] = status.installed;
  out["path"] = status.path;
  out["platform"] = status.platform;
  return out;
}

}  // namespace kavrel::commands
