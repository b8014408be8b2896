// A small Chrome DevTools Protocol client of our own: one WebSocket connection to a
// browser's loopback debugging endpoint, commands matched to answers by id, flat sessions
// for page targets, and an event pump thread that owns all reading and writing.
//
// Every command fails when no answer arrives within the command limit (30 s unless set
// otherwise). Failures are plain texts that callers wrap in their own messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace kavrel::scraper::cdp {

using Json = json::Json;

inline constexpr std::chrono::milliseconds kDefaultCommandTimeout{30000};

struct ClientOptions {
  // How long a command may wait for its answer; also bounds connecting and a page load.
  std::chrono::milliseconds command_timeout = kDefaultCommandTimeout;
};

// One message the browser sent without being asked.
struct Event {
  std::string method;
  Json params;
  std::string session_id;  // empty for browser-level events
};

// "30s", "1500ms": how the command limit reads inside error texts.
std::string describe_duration(std::chrono::milliseconds duration);

// The WebSocket connection. Thread-safe: any thread may send commands while the pump
// thread reads. Closing (or destroying) it ends the pump thread, fails the commands still
// waiting, and leaves no thread behind.
class Connection {
 public:
  // Connects to a "ws://127.0.0.1:PORT/devtools/browser/..." address. Only loopback
  // addresses are accepted: the endpoint is ours, and nothing else may drive the browser.
  static std::expected<std::shared_ptr<Connection>, std::string> connect(
      const std::string& ws_url, const ClientOptions& options = {});

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `method` with `params` (an object) to the browser, or to a page's flat session,
  // and waits for the answer's "result".
  std::expected<Json, std::string> send(std::string_view method, Json params = Json::object(),
                                        std::string_view session_id = {});

  // Calls `listener` on the pump thread for every event until the returned id is removed.
  using Listener = std::function<void(const Event&)>;
  std::uint64_t add_listener(Listener listener);
  void remove_listener(std::uint64_t id);

  bool is_open() const;
  const ClientOptions& options() const;

  // Closes the socket and joins the pump thread. Idempotent.
  void close();

  struct Impl;

 private:
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
};

// A page target with its own flat session.
class Page {
 public:
  Page(std::shared_ptr<Connection> connection, std::string target_id, std::string session_id);

  const std::string& target_id() const { return target_id_; }
  const std::string& session_id() const { return session_id_; }

  // A command on the page's session.
  std::expected<Json, std::string> send(std::string_view method, Json params = Json::object());

  // Runtime.evaluate with the promise awaited and the value returned by value. The value
  // is null when the expression gives undefined or something that has no JSON form.
  // An exception thrown in the page is an error: its first line, e.g. "Error: boom".
  std::expected<Json, std::string> evaluate(std::string_view expression);

  // Network.getCookies for the page (no list of addresses): the cookies in reply order.
  std::expected<std::vector<Cookie>, std::string> get_cookies();

  // Page.close.
  std::expected<void, std::string> close();

 private:
  std::shared_ptr<Connection> connection_;
  std::string target_id_;
  std::string session_id_;
};

// The browser-level side of a connection.
class Browser {
 public:
  explicit Browser(std::shared_ptr<Connection> connection);

  // Opens a new page target, attaches a flat session to it, navigates it to `url` and
  // waits until the page has loaded (each step within the command limit). A navigation
  // the browser refuses (an unreachable host, say) fails with the browser's error text,
  // e.g. "net::ERR_CONNECTION_REFUSED"; the half-opened target is closed again.
  std::expected<Page, std::string> new_page(const std::string& url);

  // A browser-level command.
  std::expected<Json, std::string> send(std::string_view method, Json params = Json::object());

  const std::shared_ptr<Connection>& connection() const { return connection_; }

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace kavrel::scraper::cdp
