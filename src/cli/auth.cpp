// The access gate of command-line runs.
#include "cli/cli.h"
#include "settings/settings.h"

namespace kavrel::cli {

RunResult verify_cli_auth(const std::optional<std::string>& /*otp*/) {
  const settings::AppSettings s = settings::load_settings();
  if (!s.cli_auth_enabled) return {};
  // One-time-password checking against the registered clients is not in this build yet.
  // Until it is, access control that is switched on refuses every run, so that nothing is
  // open by accident.
  return std::unexpected(std::string(
      "CLI authentication is enabled. Provide --otp <code> or set KAVREL_OTP env var."));
}

}  // namespace kavrel::cli
