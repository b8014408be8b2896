// The daily log files, read back, measured and cleared for the settings page.
#include "commands/settings_page_commands.h"
#include "logging/log.h"
#include "platform/shell.h"

namespace kavrel::commands {

namespace {

// The application's main target: these are events of the application, not of a module.
constexpr std::string_view kAppLogTarget = "kavrel";

// Runs the given function only once the app's data directory is known; otherwise the directory's
// error text becomes the reply. The directory is a local of this call, so run must not keep the
// reference it gets.
template <class Run>
SettingsReply with_data_dir(platform::App& app, Run run) {
  auto dir = app.app_data_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  return run(*dir);
}

// The log text goes in as one JSON string value and is not parsed, whatever its lines hold.
SettingsReply text_or_error(std::expected<std::string, std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return json::OrderedJson(std::move(*text));
}

}  // namespace

SettingsReply get_logs(const std::filesystem::path& data_dir) {
  return text_or_error(logging::read_logs(data_dir, kLogsReadBudget));
}

// Differs from get_logs in its budget and in leaving a log line of its own.
SettingsReply export_logs(const std::filesystem::path& data_dir) {
  LOG_INFO(kAppLogTarget, "Exporting logs");
  return text_or_error(logging::read_logs(data_dir, kLogsExportBudget));
}

SettingsReply get_logs_size(const std::filesystem::path& data_dir) {
  return json::OrderedJson(logging::logs_size(data_dir));
}

SettingsReply clear_logs(const std::filesystem::path& data_dir) {
  // Logged before the outcome is known, so the line also stands for a clearing that fails.
  LOG_INFO(kAppLogTarget, "Clearing all log files");
  auto bytes = logging::clear_logs(data_dir);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return json::OrderedJson(*bytes);
}

// The bare function name settles the type of run, so a second overload of get_logs would make this
// call ambiguous.
SettingsReply cmd_get_logs(platform::App& app) { return with_data_dir(app, get_logs); }
SettingsReply cmd_export_logs(platform::App& app) { return with_data_dir(app, export_logs); }
SettingsReply cmd_get_logs_size(platform::App& app) { return with_data_dir(app, get_logs_size); }
SettingsReply cmd_clear_logs(platform::App& app) { return with_data_dir(app, clear_logs); }

}  // namespace kavrel::commands
