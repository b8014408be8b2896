// The access gate of command-line runs.
#include "cli/auth.h"

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/otp_refusals.h"
#include "cli/runner_support.h"
#include "db/database.h"
#include "logging/log.h"
#include "settings/settings.h"
#include "totp_auth/totp_auth.h"

namespace kavrel::cli {

namespace {

constexpr std::string_view kLogTarget = "kavrel::cli";

// Every refusal leaves a log line with its reason; the code itself never does.
std::unexpected<std::string> refuse(std::string_view reason, std::string text) {
  LOG_WARN(kLogTarget, "CLI access refused", logging::field("reason", reason));
  return std::unexpected(std::move(text));
}

std::unexpected<std::string> refuse(std::string_view reason, std::string_view text) {
  return refuse(reason, std::string(text));
}

}  // namespace

std::string otp_locked_text(std::chrono::seconds left) {
  return fmt::format(
      "Too many invalid OTPs: {} were refused within a minute, so CLI access is paused. Try "
      "again in {}s with a fresh code from your TOTP secret.",
      kMaxRefusals, left.count());
}

RunResult verify_cli_auth(const std::optional<std::string>& otp) {
  const settings::AppSettings settings = settings::load_settings();
  if (!settings.cli_auth_enabled) return {};
  if (!otp) return refuse("no code", kOtpMissingText);

  // Our own connection, closed when the gate returns.
  auto database = open_database();
  if (!database) return std::unexpected(database.error());
  auto clients = database->list_cli_clients();
  if (!clients) return std::unexpected("DB error: " + clients.error().message);
  if (clients->empty()) return refuse("no clients", kNoClientsText);

  // Held until the verdict: parallel runs are judged one at a time.
  auto refusals = OtpRefusals::open(settings::app_data_dir(), runtime::default_clock());
  if (!refusals) {
    return std::unexpected("Could not open the record of refused OTPs: " + refusals.error());
  }
  if (const auto left = refusals->locked_for()) return refuse("locked out", otp_locked_text(*left));

  bool checked = false;
  std::optional<std::string> unreadable;
  for (const db::CliClient& client : *clients) {
    // A client whose secret is gone or damaged simply doesn't match; the next one may. A
    // keychain that can't be read is remembered, so the refusal can say so.
    auto matched = totp_auth::check_otp(client.keychain_ref, *otp);
    if (!matched) {
      if (matched.error().kind == totp_auth::OtpCheckFailure::KeychainUnreadable && !unreadable) {
        unreadable = matched.error().reason;
      }
      continue;
    }
    checked = true;
    if (!*matched) continue;

    const std::uint64_t step = **matched;
    if (step <= client.last_used_step) return refuse("code already used", kOtpUsedText);
    // Checked again inside the update: another run may have taken this step since we read
    // the clients. A failed update refuses too, or a code could be used twice.
    auto claimed = database->claim_last_used_step(client.id, step);
    if (!claimed) return std::unexpected("DB error: " + claimed.error().message);
    if (!*claimed) return refuse("code already used", kOtpUsedText);
    return {};
  }

  // Only a code that was compared with at least one secret counts towards the limit.
  if (checked) {
    if (auto recorded = refusals->record(); !recorded) {
      LOG_WARN(kLogTarget, "Refused OTP not recorded", logging::field("error", recorded.error()));
    }
  }
  if (unreadable) {
    return refuse("keychain unreadable", std::string(kKeychainUnreadablePrefix) + *unreadable);
  }
  return refuse("invalid code", kOtpInvalidText);
}

}  // namespace kavrel::cli
