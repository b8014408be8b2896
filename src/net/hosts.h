// Every outside host the program talks to, as one constant each, read through net::host().
//
// Tests point a host at a loopback fake server with the environment variable
// KAVREL_HOST_<NAME> holding a base address (scheme, host, port), e.g.
//   KAVREL_HOST_GOOGLE_PLAY=http://127.0.0.1:41234
// Production never sets these.
#pragma once

#include <string>
#include <string_view>

namespace kavrel::net {

enum class HostName {
  GooglePlay,        // KAVREL_HOST_GOOGLE_PLAY: web pages, reviews, suggestions, cookies
  ITunes,            // KAVREL_HOST_ITUNES: search, lookup, customer-review feed
  AppStoreHints,     // KAVREL_HOST_APP_STORE_HINTS: search hints
  AppStoreWeb,       // KAVREL_HOST_APP_STORE_WEB: app pages, only ever stored as links
  AppStoreConnect,   // KAVREL_HOST_APP_STORE_CONNECT
  GoogleOAuth,       // KAVREL_HOST_GOOGLE_OAUTH: token endpoint
  AndroidPublisher,  // KAVREL_HOST_ANDROID_PUBLISHER
  Feedback,          // KAVREL_HOST_FEEDBACK: no built-in address (it is configuration)
};

// Base address without a trailing slash, e.g. "https://play.google.com"; the override
// variable wins when it is set and not empty (a trailing slash of it is dropped).
std::string host(HostName name);

// The built-in base address, ignoring the environment.
std::string_view default_host(HostName name);

// "KAVREL_HOST_GOOGLE_PLAY" and so on.
std::string_view host_env_var(HostName name);

}  // namespace kavrel::net
