// Starting a Chrome-family browser with a DevTools endpoint on a loopback port and
// connecting our client to it. The launcher takes the whole command line from its
// caller, so each user (the scraper session, the slide renderer) brings its own switches.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runtime/seams.h"
#include "scraper/cdp_client.h"

namespace kavrel::scraper {

// What to start. `args` must include "--remote-debugging-port=<port>" (and usually
// "--user-data-dir=...").
struct BrowserCommand {
  std::string program;
  std::vector<std::string> args;
  std::uint16_t port = 0;
};

struct LaunchSettings {
  cdp::ClientOptions client;  // the command limit of the connection
  // Waits between polls of the endpoint; default_sleeper() when null. Not owned: it must
  // outlive every launch and session that uses these settings.
  runtime::Sleeper* sleeper = nullptr;
  int endpoint_attempts = 120;
  std::chrono::milliseconds endpoint_poll_interval{250};
  // Bounds one poll, so a listener that accepts and never answers cannot hang a launch.
  std::chrono::milliseconds endpoint_request_timeout{2000};
  // Writes the launch's progress lines ("Chrome spawned", the endpoint search).
  bool log_progress = true;
};

enum class LaunchStage { Spawn, Endpoint, Connect };

struct LaunchError {
  LaunchStage stage;
  // The cause alone: the system's error text (Spawn), the endpoint message (Endpoint) or
  // the client's error text (Connect).
  std::string detail;

  // The scraper's wording: "Failed to launch Chrome: {}", the endpoint message as it is,
  // "Failed to connect to Chrome CDP: {}".
  std::string message() const;
};

// A running browser with its DevTools connection. Dropping it closes the connection
// first, then kills the browser's whole process group and reaps it.
struct LaunchedBrowser {
  platform::Process process;
  cdp::Browser browser;

  LaunchedBrowser(platform::Process p, cdp::Browser b)
      : process(std::move(p)), browser(std::move(b)) {}
  LaunchedBrowser(LaunchedBrowser&&) noexcept = default;
  LaunchedBrowser& operator=(LaunchedBrowser&&) noexcept = default;
  ~LaunchedBrowser();

  // Same as dropping it, but explicit. Idempotent; never fails.
  void shutdown();
};

inline constexpr const char* kEndpointNotFound =
    "Could not get CDP WebSocket URL from Chrome after 30s";

// How many of its last standard-error lines a browser that exited at once is quoted with.
inline constexpr std::size_t kExitedStderrLines = 5;

// "Chrome exited before its DevTools endpoint answered ({status}). Its last lines on standard
// error:\n  {line}..." (at most kExitedStderrLines), or "...({status}); it wrote nothing to
// standard error".
std::string exited_message(std::string_view status, std::string_view stderr_text);

// Polls http://127.0.0.1:PORT/json/version until it answers with a JSON object holding a
// string "webSocketDebuggerUrl". Gives up after the attempts with kEndpointNotFound, or as
// soon as `browser` (when given) has exited, with exited_message().
std::expected<std::string, std::string> get_cdp_browser_ws_url(
    std::uint16_t port, const LaunchSettings& settings = {},
    const platform::Process* browser = nullptr);

// Starts the program (standard input and output on the null device, standard error
// drained), finds its endpoint and connects. On any failure nothing is left running.
std::expected<LaunchedBrowser, LaunchError> launch_browser(const BrowserCommand& command,
                                                           const LaunchSettings& settings = {});

}  // namespace kavrel::scraper
