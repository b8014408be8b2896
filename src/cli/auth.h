// The access gate of command-line runs: while client access control is on (the setting
// cliAuthEnabled), a run goes ahead only with a fresh one-time password of a registered
// client. Each accepted code is used up: its time step becomes the client's last_used_step,
// and only codes of later steps pass after it.
//
// Every refusal is logged (never the code). Codes that matched no client are counted across
// processes; after five within a minute every attempt is refused for a minute, whatever the
// code. When the keychain can't be read, the refusal says so and why: a valid code is not
// called invalid.
#pragma once

#include <chrono>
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
// Followed by the keychain's own words (a locked keyring, no session bus, ...).
inline constexpr std::string_view kKeychainUnreadablePrefix =
    "Could not check the OTP: the keychain holding the client secrets could not be read: ";

// After too many refused codes (cli/otp_refusals.h); the seconds left go in between.
std::string otp_locked_text(std::chrono::seconds left);

// Nothing when the run may go ahead, else the refusal. `otp` is the value of --otp, or of
// KAVREL_OTP when the option is absent, unchanged (an empty text is a given code).
std::expected<void, std::string> verify_cli_auth(const std::optional<std::string>& otp);

}  // namespace kavrel::cli
