// How net::Client reaches the network. The transport (libcurl underneath) is a module of its
// own, libkavrel_net_curl.so, opened by the first Client::build: libcurl and the some forty
// libraries it brings are then loaded only by runs that use the network.
//
// The client checks and merges the headers; the transport sends one request at a time per
// call and keeps the connections of one client between calls.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "net/http.h"

namespace kavrel::net {

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends `request` with `headers` instead of the request's own (the client's defaults and
  // the request's merged, each checked: no CR, LF or NUL, a name without ':'). Limits and
  // redirects as Client::send describes. Safe to call from several threads at once.
  virtual Result send(const Request& request, const Headers& headers) const = 0;
};

// The module's file and its one entry: a transport for a client with `options`, or why none
// can be made (e.g. "curl_easy_init failed").
inline constexpr const char* kTransportModule = "libkavrel_net_curl.so";
inline constexpr const char* kTransportEntry = "kavrel_net_make_transport";
// The module's address parser (net::url_parts).
inline constexpr const char* kUrlPartsEntry = "kavrel_net_url_parts";

}  // namespace kavrel::net

extern "C" std::expected<std::unique_ptr<kavrel::net::Transport>, std::string>
kavrel_net_make_transport(const kavrel::net::ClientOptions& options);

extern "C" std::expected<kavrel::net::UrlParts, std::string> kavrel_net_url_parts(
    std::string_view url);
