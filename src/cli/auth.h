// The access gate of command-line runs: while client access control is on (the setting
// cliAuthEnabled), a run goes ahead only with a fresh one-time password of a registered
// client. Each accepted code is used up: its time step becomes the client's last_used_step,
// and only codes of later steps pass after it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::cli {

inline constexpr std::string_view kOtpMissingText =
    "CLI authentication is enabled. Provide --otp <code> or set KAVREL_OTP env var.";
inline constexpr std::string_view kNoClientsText =
    "CLI auth is enabled but no clients are registered. Create one in Settings > CLI / Agent "
    "Access.";
inline constexpr std::string_view kOtpUsedText =
    "OTP already used. Wait for the next code (30s window).";
inline constexpr std::string_view kOtpInvalidText =
    "Invalid OTP. Generate a fresh code from your TOTP secret.";

// Nothing when the run may go ahead, else the refusal. `otp` is the value of --otp, or of
// KAVREL_OTP when the option is absent, unchanged (an empty text is a given code).
std::expected<void, std::string> verify_cli_auth(const std::optional<std::string>& otp);

}  // namespace kavrel::cli
