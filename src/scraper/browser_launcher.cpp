/*
 * Starts a browser process, polls its loopback HTTP endpoint until that reports a WebSocket
 * address, and connects the DevTools client to it. launch_browser runs these three stages in order
 * and tags a failure with the stage it came from. get_cdp_browser_ws_url does the polling through
 * get_loopback, sleeps between polls through the Sleeper of the settings, and watches the process
 * so that an early exit ends the wait. A successful launch hands process and connection to one
 * LaunchedBrowser, whose destructor tears them down through shutdown.
 */
#include "scraper/browser_launcher.h"

#include <fmt/format.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <vector>

#include "json/json.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::scraper {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kTarget = "kavrel::scraper";

// One plain GET to the loopback endpoint. nullopt when nothing answered (refused,
// reset, timed out); otherwise the body, whatever the status.
std::optional<std::string> get_loopback(std::uint16_t port, const std::string& target,
                                        std::chrono::milliseconds timeout) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, fmt::format("127.0.0.1:{}", port));
  http::response<http::string_body> response;
  // Becomes true only when connect, write and read have each ended without error. A failure at an
  // earlier step starts no further operation, so run() returns with this still false.
  bool answered = false;

  // One deadline for connect, write and read together, since it is set once and not renewed. Beast
  // applies it to asynchronous operations only, so blocking calls could not replace the callback
  // chain below.
  stream.expires_after(timeout);
  stream.async_connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), port), [&](beast::error_code ec) {
        if (ec) return;
        http::async_write(stream, request, [&](beast::error_code ec2, std::size_t) {
          if (ec2) return;
          http::async_read(stream, buffer, response,
                           [&](beast::error_code ec3, std::size_t) { answered = !ec3; });
        });
      });
  ioc.run();
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  if (!answered) return std::nullopt;
  return std::move(response.body());
}

}  // namespace

std::string LaunchError::message() const {
  switch (stage) {
    case LaunchStage::Spawn:
      return fmt::format("Failed to launch Chrome: {}", detail);
    case LaunchStage::Endpoint:
      return detail;
    case LaunchStage::Connect:
      return fmt::format("Failed to connect to Chrome CDP: {}", detail);
  }
  return detail;
}

LaunchedBrowser::~LaunchedBrowser() { shutdown(); }

void LaunchedBrowser::shutdown() {
  // Closing first marks the connection as closing, so its reader does not log the end of the
  // stream as an unexpected loss when the browser dies.
  if (const auto& connection = browser.connection()) connection->close();
  process.kill();
}

std::string exited_message(std::string_view status, std::string_view stderr_text) {
  // The last few lines say why (a missing library, no display, a refused sandbox).
  std::vector<std::string_view> lines;
  std::size_t end = stderr_text.size();
  // Collects lines from the end backwards and inserts each at the front, which keeps their
  // original order. Line breaks are skipped in runs, so blank lines do not use up the quota:
  // "a\nb\n\nc\n" gives a, b, c.
  while (end > 0 && lines.size() < kExitedStderrLines) {
    while (end > 0 && (stderr_text[end - 1] == '\n' || stderr_text[end - 1] == '\r')) --end;
    if (end == 0) break;
    const std::size_t start = stderr_text.rfind('\n', end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    lines.insert(lines.begin(), stderr_text.substr(from, end - from));
    end = from;
  }
  std::string out = fmt::format("Chrome exited before its DevTools endpoint answered ({})", status);
  if (lines.empty()) return out + "; it wrote nothing to standard error";
  out += ". Its last lines on standard error:";
  for (std::string_view line : lines) out += fmt::format("\n  {}", text::from_utf8_lossy(line));
  return out;
}

std::expected<std::string, std::string> get_cdp_browser_ws_url(std::uint16_t port,
                                                               const LaunchSettings& settings,
                                                               const platform::Process* browser) {
  runtime::Sleeper& sleeper = settings.sleeper ? *settings.sleeper : runtime::default_sleeper();
  // With the default settings, 120 attempts with 250 ms between them make about 30 s of sleeping;
  // a poll that hangs adds up to 2 s.
  for (int attempt = 1; attempt <= settings.endpoint_attempts; ++attempt) {
    auto body = get_loopback(port, "/json/version", settings.endpoint_request_timeout);
    if (!body) {
      if (settings.log_progress && attempt % 20 == 0)
        LOG_DEBUG(kTarget, fmt::format("CDP attempt {}/120: Chrome not ready yet", attempt));
    } else if (auto document = json::parse(*body); document && document->is_object()) {
      auto url = document->find("webSocketDebuggerUrl");
      // An object without this string counts as not ready, like a refused connection, and polling
      // goes on.
      if (url != document->end() && url->is_string()) {
        std::string ws = url->get<std::string>();
        if (settings.log_progress)
          LOG_INFO(kTarget, fmt::format("CDP endpoint found on attempt {}: {}", attempt, ws));
        return ws;
      }
    }
    // A browser that is already gone will never answer: no point polling it further.
    if (browser) {
      // Asked after the poll, so an address obtained in this round is returned even if the process
      // has exited meanwhile.
      if (auto status = browser->try_wait()) {
        std::string tail = browser->stderr_tail();
        // Keeps the last 2000 bytes. The cut may fall inside a line or a UTF-8 character, which
        // exited_message can take because it converts each line lossily.
        if (tail.size() > 2000) tail.erase(0, tail.size() - 2000);
        if (settings.log_progress)
          LOG_DEBUG(kTarget, "Chrome exited before its DevTools endpoint answered",
                    logging::field("status", status->describe()),
                    logging::debug_field("stderr", tail));
        // Saying "after 30s" here would send the user looking for a slow start.
        return std::unexpected(exited_message(status->describe(), tail));
      }
    }
    sleeper.sleep_for(settings.endpoint_poll_interval);
  }
  return std::unexpected(kEndpointNotFound);
}

std::expected<LaunchedBrowser, LaunchError> launch_browser(const BrowserCommand& command,
                                                           const LaunchSettings& settings) {
  auto process = platform::Process::spawn(command.program, command.args);
  if (!process) return std::unexpected(LaunchError{LaunchStage::Spawn, process.error()});
  if (settings.log_progress)
    LOG_INFO(kTarget, "Chrome spawned", logging::field("pid", process->pid()));

  // On every failure below, `process` goes out of scope and takes the browser with it.
  auto ws_url = get_cdp_browser_ws_url(command.port, settings, &*process);
  if (!ws_url) return std::unexpected(LaunchError{LaunchStage::Endpoint, ws_url.error()});

  auto connection = cdp::Connection::connect(*ws_url, settings.client);
  if (!connection) return std::unexpected(LaunchError{LaunchStage::Connect, connection.error()});
  return LaunchedBrowser(std::move(*process), cdp::Browser(std::move(*connection)));
}

}  // namespace kavrel::scraper
