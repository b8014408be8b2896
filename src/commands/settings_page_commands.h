// The commands of the settings page: the secrets in the keychain, the registered
// command-line clients, the log files, feedback to the maker, and the command-line
// installer. Each takes its decoded arguments and answers with the JSON the page receives
// (null for "nothing to return") or the error text that rejects the call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli_install/cli_install.h"
#include "json/json.h"

namespace kavrel::db {
class Database;
}
namespace kavrel::platform {
class App;
}

namespace kavrel::commands {

using SettingsReply = std::expected<json::OrderedJson, std::string>;

// ---- Keychain (credentials_commands.cpp) ---------------------------------------------------

SettingsReply cmd_save_api_key(std::string_view api_key);
// The stored key in clear (the page fills its key field with it), or "".
SettingsReply cmd_get_api_key();
SettingsReply cmd_save_play_store_credential(std::string_view json_key);
SettingsReply cmd_delete_play_store_credential();
SettingsReply cmd_save_apple_store_credential(std::string_view issuer_id, std::string_view key_id,
                                              std::string_view p8_key);
SettingsReply cmd_delete_apple_store_credential();
// {play_store_configured, apple_store_configured, play_store_hint, apple_key_id_hint,
// apple_issuer_id_hint}
SettingsReply cmd_get_store_credential_status();

// ---- Command-line clients (clients_commands.cpp) -------------------------------------------

inline constexpr std::string_view kClientRefPrefix = "cli-totp-";

// Makes the client's secret in the keychain, then its row: {id, name, secret, created_at}.
// The reply is the only place the secret ever leaves the keychain.
SettingsReply cmd_create_cli_client(db::Database& db, std::string_view name);
// [{id, name, keychain_ref, last_used_step, created_at}], newest first; never a secret.
SettingsReply cmd_list_cli_clients(db::Database& db);
// Deletes the row, then its secret (an item already gone counts as deleted).
SettingsReply cmd_revoke_cli_client(db::Database& db, std::uint64_t id);

// ---- Log files (log_commands.cpp) ----------------------------------------------------------

inline constexpr std::uint64_t kLogsReadBudget = 1024 * 1024;         // cmd_get_logs
inline constexpr std::uint64_t kLogsExportBudget = 10 * 1024 * 1024;  // cmd_export_logs

// The data folder comes from the application handle; its error rejects the call before any
// log function runs.
SettingsReply cmd_get_logs(platform::App& app);
SettingsReply cmd_export_logs(platform::App& app);
SettingsReply cmd_get_logs_size(platform::App& app);
SettingsReply cmd_clear_logs(platform::App& app);

// The same, on a known data folder.
SettingsReply get_logs(const std::filesystem::path& data_dir);
SettingsReply export_logs(const std::filesystem::path& data_dir);
SettingsReply get_logs_size(const std::filesystem::path& data_dir);
SettingsReply clear_logs(const std::filesystem::path& data_dir);

// ---- Feedback (feedback_command.cpp) -------------------------------------------------------

// Where feedback goes: a base address (https, or http to a loopback host for tests) and the
// bearer key the service expects. Both are configuration, never part of the sources: the
// CMake cache values KAVREL_FEEDBACK_URL and KAVREL_FEEDBACK_KEY (empty by default),
// overridden by the environment variables KAVREL_HOST_FEEDBACK and KAVREL_FEEDBACK_KEY.
struct FeedbackConfig {
  std::string service_url;
  std::string service_key;
};

inline constexpr std::string_view kFeedbackPath = "/functions/v1/submit-feedback";
inline constexpr std::string_view kFeedbackKeyEnv = "KAVREL_FEEDBACK_KEY";

FeedbackConfig feedback_config();
// "linux x86_64": the system's name in lower case and the machine, from uname.
std::string os_info();

// Posts {feedback_type, message, app_version, os_info} and answers null when the service
// says {"success": true}. Blocks for the request (the dispatcher runs it as a task).
SettingsReply cmd_submit_feedback(std::string_view feedback_type, std::string_view message);
SettingsReply submit_feedback(const FeedbackConfig& config, std::string_view feedback_type,
                              std::string_view message);

// ---- Command-line installer (install_commands.cpp) -----------------------------------------

// The message text of the installer, or its error.
SettingsReply cmd_install_cli(const cli_install::Installer& installer = {});
// {installed, path, platform}
SettingsReply cmd_get_cli_install_status(const cli_install::Installer& installer = {});

}  // namespace kavrel::commands
