#include "settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <tuple>

#include "json/record.h"
#include "logging/log.h"
#include "text/text.h"

template <>
struct kavrel::json::Record<kavrel::settings::AppSettings> {
  using S = kavrel::settings::AppSettings;
  static constexpr std::string_view name = "AppSettings";
  static constexpr auto fields = std::make_tuple(
      field("apiBaseUrl", &S::api_base_url), field("apiKey", &S::api_key),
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

// The file as UTF-8 text; nullopt when it is missing, not a regular file (a folder, or a
// pipe that would never end), unreadable or not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!text::is_valid_utf8(content)) return std::nullopt;
  return content;
}

// The settings file holds one JSON object; the record decoder would also take an array of
// values, which no settings file is.
std::expected<AppSettings, std::string> decode_settings(std::string_view text) {
  auto node = json::detail::parse_positioned(text);
  if (!node) return std::unexpected(std::move(node.error()));
  if (node->kind != json::detail::Kind::Object) {
    auto err = json::detail::type_error(*node, "struct AppSettings");
    return std::unexpected(err.message + json::detail::position_suffix(text, err.offset));
  }
  return json::decode_text<AppSettings>(text);
}

}  // namespace

AppSettings load_settings() {
  const std::filesystem::path path = app_data_dir() / "settings.json";
  auto content = read_text(path);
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
