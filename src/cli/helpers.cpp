// Helpers of the subcommands that reach the AI model or the stores.
#include "cli/cli.h"
#include "settings/settings.h"
#include "store_credentials/store_credentials.h"
#include "text/text.h"

namespace kavrel::cli {

namespace {

// The AI key kept in the keychain, when there is one. A locked or unreachable keychain reads as
// "none", and the settings' key (if any) is used.
std::optional<std::string> keychain_ai_key() {
  return store_credentials::read_credential(store_credentials::kAiApiKeyAccount);
}

}  // namespace

ai::AIConfig build_ai_config() {
  const settings::AppSettings s = settings::load_settings();
  ai::AIConfig config;
  config.api_base_url = s.api_base_url;
  config.model_name = s.model_name;
  if (auto key = keychain_ai_key(); key && !key->empty()) {
    config.api_key = std::move(*key);
  } else if (!s.api_key.empty()) {
    config.api_key = s.api_key;
  }
  return config;
}

std::string extract_app_id(std::string_view app_url, std::string_view platform) {
  const std::string_view url = text::trim(app_url);
  if (url.empty()) return {};
  if (platform == "play") {
    const auto at = url.find("id=");
    if (at == std::string_view::npos) return std::string(url);
    std::string_view id = url.substr(at + 3);
    return std::string(id.substr(0, id.find('&')));
  }
  const auto at = url.find("/id");
  if (at == std::string_view::npos) return std::string(url);
  const std::string_view after = url.substr(at + 3);
  std::size_t digits = 0;
  while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
  if (digits == 0) return std::string(url);
  return std::string(after.substr(0, digits));
}

}  // namespace kavrel::cli
