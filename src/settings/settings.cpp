/*
 * Reads the settings file and turns its text into AppSettings by way of the Record table, which
 * ties JSON keys to members. The text passes a check on its root before the record decoder sees
 * it, and a failure at the read or at either decoding step ends in a fresh AppSettings, never a
 * half-filled one. Nothing is kept between calls.
 */
#include "settings/settings.h"

#include <tuple>

#include "json/record.h"
#include "logging/log.h"
#include "text/text.h"

// Has to be declared before the decode_text call below, the first use that would instantiate it.
template <>
struct kavrel::json::Record<kavrel::settings::AppSettings> {
  using S = kavrel::settings::AppSettings;
  static constexpr std::string_view name = "AppSettings";
  // With defaults on, {"headless":false} changes that one member and leaves competitor_cache_days
  // at 7. A key renamed here therefore makes existing files fall back to the default for it.
  static constexpr auto fields =
      std::make_tuple(field("apiBaseUrl", &S::api_base_url), field("apiKey", &S::api_key),
                      field("modelName", &S::model_name), field("providerType", &S::provider_type),
                      field("chromePath", &S::chrome_path), field("headless", &S::headless),
                      field("cliAuthEnabled", &S::cli_auth_enabled),
                      field("competitorCacheDays", &S::competitor_cache_days));
  // A missing key keeps its default.
  static constexpr bool defaults = true;
};

namespace kavrel::settings {

namespace {

constexpr std::string_view kTarget = "kavrel::settings";

// The settings file holds one JSON object; the record decoder would also take an array of
// values, which no settings file is.
std::expected<AppSettings, std::string> decode_settings(std::string_view text) {
  auto document = json::detail::parse_positioned(text);
  if (!document) return std::unexpected(std::move(document.error()));
  if (document->root().kind() != json::detail::Kind::Object) {
    auto err = json::detail::type_error(document->root(), "struct AppSettings");
    return std::unexpected(err.message + json::detail::position_suffix(text, err.offset));
  }
  // Decodes from the text again; the parsed document above serves only the root check.
  return json::decode_text<AppSettings>(text);
}

}  // namespace

AppSettings load_settings() {
  const std::filesystem::path path = app_data_dir() / kSettingsFileName;
  auto content = text::read_utf8_file(path);
  if (!content) {
    LOG_INFO(kTarget, "No settings file found, using defaults",
             logging::field("path", path.string()));
    return AppSettings{};
  }
  auto decoded = decode_settings(*content);
  if (!decoded) {
    LOG_WARN(kTarget, "Failed to parse settings, using defaults",
             logging::field("error", decoded.error()), logging::field("path", path.string()));
    return AppSettings{};
  }
  LOG_INFO(kTarget, "Loaded settings from disk", logging::field("path", path.string()));
  return std::move(*decoded);
}

}  // namespace kavrel::settings
