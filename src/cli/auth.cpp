// The access gate of command-line runs.
#include "cli/auth.h"

#include "cli/cli.h"
#include "cli/runner_support.h"
#include "db/database.h"
#include "settings/settings.h"
#include "totp_auth/totp_auth.h"

namespace kavrel::cli {

namespace {

std::unexpected<std::string> refuse(std::string_view text) {
  return std::unexpected(std::string(text));
}

}  // namespace

RunResult verify_cli_auth(const std::optional<std::string>& otp) {
  const settings::AppSettings settings = settings::load_settings();
  if (!settings.cli_auth_enabled) return {};
  if (!otp) return refuse(kOtpMissingText);

  // Our own connection, closed when the gate returns.
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  auto clients = database->list_cli_clients();
  if (!clients) return std::unexpected("DB error: " + clients.error().message);
  if (clients->empty()) return refuse(kNoClientsText);

  for (const db::CliClient& client : *clients) {
    // A client whose secret can't be read (item gone, keychain locked, damaged secret)
    // simply doesn't match; the next one may.
    auto matched = totp_auth::verify_otp(client.keychain_ref, *otp);
    if (!matched || !*matched) continue;

    const std::uint64_t step = **matched;
    if (step <= client.last_used_step) return refuse(kOtpUsedText);
    // Checked again inside the update: another run may have taken this step since we read
    // the clients. A failed update refuses too, or a code could be used twice.
    auto claimed = database->claim_last_used_step(client.id, step);
    if (!claimed) return std::unexpected("DB error: " + claimed.error().message);
    if (!*claimed) return refuse(kOtpUsedText);
    return {};
  }
  return refuse(kOtpInvalidText);
}

}  // namespace kavrel::cli
