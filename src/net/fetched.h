// One request's outcome the way the store readers tell failures apart: no reply at all, a
// reply status, or a body that broke off after the reply head.
#pragma once

#include <optional>
#include <string>

#include "net/http.h"

namespace kavrel::net {

struct Fetched {
  // The client's text when the request failed before the reply head (nothing else is set).
  std::optional<std::string> transport_error;
  // The reply's status, also when its body could not be read.
  int status = 0;
  // Raw body bytes; empty when the body broke off.
  std::string body;
  // The client's text when the body broke off after the reply head.
  std::optional<std::string> body_error;

  bool success() const { return status >= 200 && status <= 299; }
  // The body as UTF-8 text: invalid byte sequences become U+FFFD.
  std::string text() const;
};

// Sends `request` and splits the result into a Fetched.
Fetched fetch(const Client& client, const Request& request);

}  // namespace kavrel::net
