/*
 * Speaks the DevTools protocol over one loopback WebSocket and turns its asynchronous traffic into
 * blocking calls. Connection::send registers a numbered Pending, queues the JSON text for the pump
 * thread and waits on a future; the pump runs the socket operations, matches replies to the
 * numbers and passes events to the listeners. The pending and listener maps are shared under one
 * mutex, while the outbox belongs to the pump. Page adds its session id to commands, and Browser
 * opens pages. Because replies arrive through the pump, a listener that called send would block
 * its own answer until the time-out.
 */
#include "scraper/cdp_client.h"

#include <fmt/format.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "logging/log.h"

namespace kavrel::scraper::cdp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Result = std::expected<Json, std::string>;

namespace {

constexpr const char* kTarget = "kavrel::scraper";
// Rendered pages come back as data URLs of several megabytes.
constexpr std::size_t kMaxMessageBytes = 512u * 1024u * 1024u;

struct WsAddress {
  std::string host;  // as written (for the Host header)
  asio::ip::address address;
  std::uint16_t port = 0;
  std::string target;  // path and query
};

std::expected<WsAddress, std::string> parse_ws_url(std::string_view url) {
  constexpr std::string_view scheme = "ws://";
  if (!url.starts_with(scheme)) return std::unexpected(fmt::format("not a ws:// address: {}", url));
  std::string_view rest = url.substr(scheme.size());
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  WsAddress out;
  out.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return std::unexpected(fmt::format("bad address: {}", url));
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':')
      port = authority.substr(close + 2);
  } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  unsigned value = 80;
  if (!port.empty()) {
    value = 0;
    for (char c : port) {
      // The range test before each multiplication keeps value from overflowing on long digit
      // strings: it grows to 655359 at most. A five-digit 70000 passes the loop and is rejected
      // after it.
      if (c < '0' || c > '9' || value > 65535)
        return std::unexpected(fmt::format("bad port in {}", url));
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::unexpected(fmt::format("bad port in {}", url));
  }
  out.port = static_cast<std::uint16_t>(value);
  out.host = std::string(authority);

  // No name is resolved: "localhost" is mapped by hand and other host names fail in make_address,
  // so the loopback test below sees the very address that is connected to.
  std::string literal = host == "localhost" ? std::string("127.0.0.1") : std::string(host);
  boost::system::error_code ec;
  out.address = asio::ip::make_address(literal, ec);
  if (ec || !out.address.is_loopback())
    return std::unexpected(
        fmt::format("refusing a DevTools address that is not loopback: {}", url));
  return out;
}

std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// For Page.enable, message "Not allowed", data "x" and code -32000 read "Page.enable: Not allowed:
// x (code -32000)". A missing message becomes "unknown error"; missing data or code is left out.
std::string error_text(std::string_view method, const Json& error) {
  std::string message = "unknown error";
  if (error.is_object()) {
    if (auto it = error.find("message"); it != error.end() && it->is_string())
      message = it->get<std::string>();
    if (auto it = error.find("data"); it != error.end() && it->is_string())
      message += ": " + it->get<std::string>();
    if (auto it = error.find("code"); it != error.end() && it->is_number_integer())
      return fmt::format("{}: {} (code {})", method, message, it->get<std::int64_t>());
  }
  return fmt::format("{}: {}", method, message);
}

// Missing members, non-strings and non-objects give an empty string, so callers test for empty
// rather than for presence.
std::string string_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string describe_duration(std::chrono::milliseconds duration) {
  auto ms = duration.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  return fmt::format("{}ms", ms);
}

// A command that waits for its reply. The method is kept for error texts; the promise may be
// fulfilled once, by whoever took the entry out of the pending map.
struct Pending {
  std::string method;
  std::promise<Result> promise;
};

struct Connection::Impl {
  ClientOptions options;
  asio::io_context ioc{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer read_buffer;
  std::thread pump;

  // Touched only on the pump thread.
  std::deque<std::pair<std::uint64_t, std::string>> outbox;
  bool writing = false;

  // True from a finished handshake until a read error or close. Both clear it before they empty
  // the pending map, and send relies on that order.
  std::atomic<bool> open{false};
  std::atomic<bool> closing{false};
  std::atomic<std::uint64_t> next_id{1};

  std::mutex mutex;  // pending, listeners
  std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> pending;
  std::map<std::uint64_t, Listener> listeners;
  std::uint64_t next_listener = 1;

  // Removing the entry under the lock decides who completes the command: a reply, a failed write,
  // a time-out and a lost connection may compete, and the one that gets a non-null pointer reports
  // the outcome. A second set_value on the promise would throw.
  std::shared_ptr<Pending> take_pending(std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = pending.find(id);
    if (it == pending.end()) return nullptr;
    auto p = std::move(it->second);
    pending.erase(it);
    return p;
  }

  void fail_all(const std::string& why) {
    std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> failed;
    {
      std::lock_guard lock(mutex);
      failed.swap(pending);
    }
    for (auto& [id, p] : failed)
      p->promise.set_value(std::unexpected(fmt::format("{}: {}", p->method, why)));
  }

  // ---- pump thread ----

  void start_read() {
    ws.async_read(read_buffer, [this](beast::error_code ec, std::size_t) { on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      // Cleared before fail_all: a send that registers after the map was emptied then sees the
      // flag down in its second check and does not wait for a reply that cannot come.
      open = false;
      if (!closing)
        LOG_DEBUG(kTarget, "DevTools connection ended", logging::field("reason", ec.message()));
      fail_all("the DevTools connection is closed");
      return;
    }
    std::string text = beast::buffers_to_string(read_buffer.data());
    // Beast appends to the buffer, so without this the next message would start with the old one.
    read_buffer.consume(read_buffer.size());
    // A message we cannot read is dropped; the stream itself goes on.
    try {
      dispatch(text);
    } catch (const std::exception& e) {
      LOG_DEBUG(kTarget, "Dropped a DevTools message", logging::field("error", e.what()));
    }
    start_read();
  }

  void dispatch(const std::string& text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return;
    const Json& message = *parsed;
    if (auto id = message.find("id"); id != message.end() && id->is_number_unsigned()) {
      auto p = take_pending(id->get<std::uint64_t>());
      if (!p) return;  // its caller gave up waiting
      if (auto error = message.find("error"); error != message.end()) {
        p->promise.set_value(std::unexpected(error_text(p->method, *error)));
      } else if (auto result = message.find("result"); result != message.end()) {
        p->promise.set_value(*result);
      } else {
        p->promise.set_value(Json::object());
      }
      return;
    }
    auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return;
    Event event;
    event.method = method->get<std::string>();
    if (auto params = message.find("params"); params != message.end()) event.params = *params;
    event.session_id = string_member(message, "sessionId");
    std::vector<Listener> current;
    {
      std::lock_guard lock(mutex);
      // Copied so that listeners run without the mutex and may add or remove listeners themselves.
      // A listener removed meanwhile can still get this one event.
      for (auto& [id, l] : listeners) current.push_back(l);
    }
    for (auto& l : current) {
      try {
        l(event);
      } catch (...) {
      }
    }
  }

  void queue_write(std::uint64_t id, std::string text) {
    // Posting moves the work to the pump thread, which lets outbox and writing do without a lock.
    asio::post(ioc, [this, id, text = std::move(text)]() mutable {
      outbox.emplace_back(id, std::move(text));
      if (!writing) write_next();
    });
  }

  void write_next() {
    if (outbox.empty()) {
      writing = false;
      return;
    }
    writing = true;
    ws.text(true);
    // Beast allows one write at a time, and the buffer must stay valid until the handler runs.
    // Hence the text stays at the front of the deque, where emplace_back does not move it, and the
    // handler starts the next write.
    ws.async_write(asio::buffer(outbox.front().second), [this](beast::error_code ec, std::size_t) {
      auto id = outbox.front().first;
      outbox.pop_front();
      if (ec) {
        if (auto p = take_pending(id))
          p->promise.set_value(std::unexpected(fmt::format("{}: {}", p->method, ec.message())));
      }
      write_next();
    });
  }

  // Closes the TCP socket without a WebSocket closing handshake. Outstanding operations then
  // finish with an error, which leads on_read to fail the waiting commands.
  void shut_socket() {
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
};

namespace {

// The connection's one reader and writer: runs every socket operation until the connection
// is closed. Messages it cannot read, and handlers that throw, do not end it.
void cdp_handler_pump(Connection::Impl* impl) {
  for (;;) {
    try {
      // Returns once the work guard is reset and no operation is left. After an exception from a
      // handler it may be called again directly, so the loop resumes with the remaining handlers.
      impl->ioc.run();
      return;
    } catch (const std::exception& e) {
      LOG_DEBUG(kTarget, "DevTools pump error", logging::field("error", e.what()));
    }
  }
}

}  // namespace

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() { close(); }

std::expected<std::shared_ptr<Connection>, std::string> Connection::connect(
    const std::string& ws_url, const ClientOptions& options) {
  auto address = parse_ws_url(ws_url);
  if (!address) return std::unexpected(address.error());

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->ws.read_message_max(kMaxMessageBytes);
  impl->ws.auto_fragment(false);
  // Needed before the thread starts: with no work, run() would return at once and the pump would
  // be gone before the connect is posted.
  impl->work.emplace(asio::make_work_guard(impl->ioc));
  Impl* raw = impl.get();
  impl->pump = std::thread(cdp_handler_pump, raw);
  std::shared_ptr<Connection> connection(new Connection(std::move(impl)));

  // Carries the outcome from the pump to this thread; an empty string means success.
  auto done = std::make_shared<std::promise<std::string>>();
  auto outcome = done->get_future();
  tcp::endpoint endpoint(address->address, address->port);
  asio::post(raw->ioc, [raw, endpoint, done, host = address->host, target = address->target] {
    beast::get_lowest_layer(raw->ws).async_connect(
        endpoint, [raw, done, host, target](beast::error_code ec) {
          if (ec) return done->set_value(ec.message());
          // Beast sends Host but no Origin: the browser needs no allow-origins switch.
          raw->ws.async_handshake(host, target, [done](beast::error_code ec2) {
            done->set_value(ec2 ? ec2.message() : std::string());
          });
        });
  });
  if (outcome.wait_for(options.command_timeout) != std::future_status::ready) {
    connection->close();
    return std::unexpected(fmt::format("no WebSocket handshake within {}",
                                       describe_duration(options.command_timeout)));
  }
  if (std::string error = outcome.get(); !error.empty()) {
    connection->close();
    return std::unexpected(error);
  }
  // Set before the first read is posted; otherwise a read that failed at once could clear the flag
  // first, and this line would mark a dead connection as open.
  raw->open = true;
  asio::post(raw->ioc, [raw] { raw->start_read(); });
  return connection;
}

std::expected<Json, std::string> Connection::send(std::string_view method, Json params,
                                                  std::string_view session_id) {
  if (!impl_->open)
    return std::unexpected(fmt::format("{}: the DevTools connection is closed", method));
  std::uint64_t id = impl_->next_id++;
  auto pending = std::make_shared<Pending>();
  pending->method = std::string(method);
  auto answer = pending->promise.get_future();
  {
    std::lock_guard lock(impl_->mutex);
    // Registered before the write is queued, or a quick reply could find no entry and be dropped.
    impl_->pending.emplace(id, pending);
  }
  Json message = Json::object();
  message["id"] = id;
  message["method"] = method;
  message["params"] = params.is_null() ? Json::object() : std::move(params);
  if (!session_id.empty()) message["sessionId"] = session_id;
  impl_->queue_write(id, json::to_compact(message));
  // The pump may have failed everything between the check above and the registration.
  if (!impl_->open) {
    // If the entry is gone, the pump has taken it and completes the promise, so the call goes on
    // to read that outcome.
    if (impl_->take_pending(id))
      return std::unexpected(fmt::format("{}: the DevTools connection is closed", method));
  }

  if (answer.wait_for(impl_->options.command_timeout) != std::future_status::ready) {
    // Removing the entry here means giving up, and dispatch drops a reply that comes later. If it
    // is already gone, another outcome won the race and get() below returns it after at most a
    // short wait.
    if (impl_->take_pending(id)) {
      return std::unexpected(fmt::format("{}: no answer within {}", method,
                                         describe_duration(impl_->options.command_timeout)));
    }
  }
  return answer.get();
}

std::uint64_t Connection::add_listener(Listener listener) {
  std::lock_guard lock(impl_->mutex);
  auto id = impl_->next_listener++;
  impl_->listeners.emplace(id, std::move(listener));
  return id;
}

void Connection::remove_listener(std::uint64_t id) {
  std::lock_guard lock(impl_->mutex);
  impl_->listeners.erase(id);
}

bool Connection::is_open() const { return impl_->open; }

const ClientOptions& Connection::options() const { return impl_->options; }

void Connection::close() {
  if (!impl_) return;
  if (!impl_->closing.exchange(true)) {
    impl_->open = false;
    Impl* raw = impl_.get();
    // The socket belongs to the pump thread, so the closing is posted. The guard is released after
    // that: in the other order run() could return before the post.
    asio::post(raw->ioc, [raw] { raw->shut_socket(); });
    raw->work.reset();
  }
  // A thread cannot join itself, so a close from within a handler leaves the join out.
  if (impl_->pump.joinable() && impl_->pump.get_id() != std::this_thread::get_id()) {
    impl_->pump.join();
  }
  // Commands registered after the reader's own fail_all would otherwise stay in the map until
  // their time-out.
  impl_->fail_all("the DevTools connection is closed");
}

// ---- Page ----

Page::Page(std::shared_ptr<Connection> connection, std::string target_id, std::string session_id)
    : connection_(std::move(connection)),
      target_id_(std::move(target_id)),
      session_id_(std::move(session_id)) {}

std::expected<Json, std::string> Page::send(std::string_view method, Json params) {
  return connection_->send(method, std::move(params), session_id_);
}

// Runs JavaScript in the page and returns its value as JSON; a promise is awaited first. An
// expression that threw becomes an error text from the first source that is not empty: first line
// of the description, thrown value, general text, fixed wording. Throwing new Error("x") thus
// gives "Error: x" without the stack.
std::expected<Json, std::string> Page::evaluate(std::string_view expression) {
  Json params = Json::object();
  params["expression"] = expression;
  params["awaitPromise"] = true;
  params["returnByValue"] = true;
  auto reply = send("Runtime.evaluate", std::move(params));
  if (!reply) return std::unexpected(reply.error());
  if (auto details = reply->find("exceptionDetails"); details != reply->end()) {
    std::string text;
    if (auto exception = details->find("exception"); exception != details->end()) {
      text = first_line(string_member(*exception, "description"));
      if (text.empty()) {
        if (auto value = exception->find("value"); value != exception->end())
          text = value->is_string() ? value->get<std::string>() : json::to_compact(*value);
      }
    }
    if (text.empty()) text = string_member(*details, "text");
    if (text.empty()) text = "the expression threw";
    return std::unexpected(text);
  }
  auto result = reply->find("result");
  if (result == reply->end() || !result->is_object()) return Json();
  auto value = result->find("value");
  // undefined has no JSON form and arrives without a value, so it becomes null here.
  return value == result->end() ? Json() : *value;
}

std::expected<std::vector<Cookie>, std::string> Page::get_cookies() {
  auto reply = send("Network.getCookies");
  if (!reply) return std::unexpected(reply.error());
  std::vector<Cookie> cookies;
  auto list = reply->find("cookies");
  if (list == reply->end() || !list->is_array()) return cookies;
  for (const auto& c : *list) {
    cookies.push_back(Cookie{string_member(c, "name"), string_member(c, "value"),
                             string_member(c, "domain"), string_member(c, "path")});
  }
  return cookies;
}

std::expected<void, std::string> Page::close() {
  auto reply = send("Page.close");
  if (!reply) return std::unexpected(reply.error());
  return {};
}

// ---- Browser ----

Browser::Browser(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

std::expected<Json, std::string> Browser::send(std::string_view method, Json params) {
  return connection_->send(method, std::move(params));
}

namespace {

// Collects the loader ids whose documents have fired "load" in one session.
struct LoadWatch {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> loaded;
};

}  // namespace

// Opens a blank tab, attaches a session and only then navigates, so that the load events of the
// wanted address can be watched from the start. Returns once the document has fired load.
std::expected<Page, std::string> Browser::new_page(const std::string& url) {
  Json create = Json::object();
  create["url"] = "about:blank";
  auto created = send("Target.createTarget", std::move(create));
  if (!created) return std::unexpected(created.error());
  std::string target_id = string_member(*created, "targetId");
  if (target_id.empty()) return std::unexpected("Target.createTarget: no target id in the answer");

  // Asks the browser to close the tab that was created. The result of that is ignored, because the
  // first error is the one to report.
  auto give_up = [&](std::string why) -> std::expected<Page, std::string> {
    Json close = Json::object();
    close["targetId"] = target_id;
    (void)send("Target.closeTarget", std::move(close));
    return std::unexpected(std::move(why));
  };

  Json attach = Json::object();
  attach["targetId"] = target_id;
  // Flat mode sends the session's messages over this same connection, marked with sessionId, which
  // Page::send and the listener below depend on.
  attach["flatten"] = true;
  auto attached = send("Target.attachToTarget", std::move(attach));
  if (!attached) return give_up(attached.error());
  std::string session_id = string_member(*attached, "sessionId");
  if (session_id.empty()) return give_up("Target.attachToTarget: no session id in the answer");
  Page page(connection_, target_id, session_id);

  if (auto r = page.send("Page.enable"); !r) return give_up(r.error());
  Json lifecycle = Json::object();
  lifecycle["enabled"] = true;
  if (auto r = page.send("Page.setLifecycleEventsEnabled", std::move(lifecycle)); !r)
    return give_up(r.error());

  // Listening starts before the navigation, since load may arrive before this thread has read the
  // reply; ids are kept in a set until the wanted one is known. Shared ownership covers a listener
  // call still running after removal.
  auto watch = std::make_shared<LoadWatch>();
  auto listener = connection_->add_listener([watch, session_id](const Event& e) {
    if (e.session_id != session_id || e.method != "Page.lifecycleEvent") return;
    if (string_member(e.params, "name") != "load") return;
    std::lock_guard lock(watch->mutex);
    watch->loaded.insert(string_member(e.params, "loaderId"));
    watch->changed.notify_all();
  });
  struct Unlisten {
    Connection& c;
    std::uint64_t id;
    ~Unlisten() { c.remove_listener(id); }
  } unlisten{*connection_, listener};

  auto started = std::chrono::steady_clock::now();
  Json navigate = Json::object();
  navigate["url"] = url;
  auto navigated = page.send("Page.navigate", std::move(navigate));
  if (!navigated) return give_up(navigated.error());
  if (std::string failure = string_member(*navigated, "errorText"); !failure.empty())
    return give_up(failure);

  // A navigation within the same document has no loader and nothing to wait for.
  std::string loader = string_member(*navigated, "loaderId");
  if (!loader.empty()) {
    auto limit = connection_->options().command_timeout;
    // Counted from before Page.navigate: with a limit of 30 s and a reply after 4 s, 26 s remain
    // for loading.
    auto deadline = started + limit;
    std::unique_lock lock(watch->mutex);
    while (!watch->loaded.contains(loader)) {
      if (!connection_->is_open()) {
        lock.unlock();
        return give_up("Page.navigate: the DevTools connection is closed");
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        // give_up waits for a reply that the pump must read. With this mutex still held, the pump
        // could be stuck in the listener and the command would run into its time-out.
        lock.unlock();
        return give_up(fmt::format("Page.navigate: the page did not finish loading within {}",
                                   describe_duration(limit)));
      }
      // Woken by the load event; the slice only notices a connection that went away.
      watch->changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                        deadline - now, std::chrono::milliseconds(200)));
    }
  }
  return page;
}

}  // namespace kavrel::scraper::cdp
