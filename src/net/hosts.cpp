/*
 * Gives the base address of each service: the value of its environment variable if that is set,
 * else the built-in default.
 */
#include "net/hosts.h"

#include <cstdlib>

namespace kavrel::net {

std::string_view default_host(HostName name) {
  switch (name) {
    case HostName::GooglePlay:
      return "https://play.google.com";
    case HostName::ITunes:
      return "https://itunes.apple.com";
    case HostName::AppStoreHints:
      return "https://search.itunes.apple.com";
    case HostName::AppStoreWeb:
      return "https://apps.apple.com";
    case HostName::AppStoreConnect:
      return "https://api.appstoreconnect.apple.com";
    case HostName::GoogleOAuth:
      return "https://oauth2.googleapis.com";
    case HostName::AndroidPublisher:
      return "https://androidpublisher.googleapis.com";
    case HostName::Feedback:
      // There is no built-in address here, so host() returns an empty string until the variable is
      // set.
      return "";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::string_view host_env_var(HostName name) {
  switch (name) {
    case HostName::GooglePlay:
      return "KAVREL_HOST_GOOGLE_PLAY";
    case HostName::ITunes:
      return "KAVREL_HOST_ITUNES";
    case HostName::AppStoreHints:
      return "KAVREL_HOST_APP_STORE_HINTS";
    case HostName::AppStoreWeb:
      return "KAVREL_HOST_APP_STORE_WEB";
    case HostName::AppStoreConnect:
      return "KAVREL_HOST_APP_STORE_CONNECT";
    case HostName::GoogleOAuth:
      return "KAVREL_HOST_GOOGLE_OAUTH";
    case HostName::AndroidPublisher:
      return "KAVREL_HOST_ANDROID_PUBLISHER";
    case HostName::Feedback:
      return "KAVREL_HOST_FEEDBACK";
  }
  return "";
}

std::string host(HostName name) {
  // Read on every call (not cached) so a test can set the variable after start-up.
  std::string var(host_env_var(name));
  // A variable that is set but empty counts as unset.
  if (const char* value = std::getenv(var.c_str()); value != nullptr && *value != '\0') {
    // Trailing slashes go, so that a path starting with "/" can be appended: "localhost:8080//"
    // becomes "localhost:8080". A value of slashes alone ends up empty and does not bring back the
    // default.
    std::string base(value);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return std::string(default_host(name));
}

}  // namespace kavrel::net
