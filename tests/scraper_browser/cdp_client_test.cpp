// The DevTools client against a scripted WebSocket peer: answers by id, events, messages
// it cannot read, error answers, time limits and a peer that goes away.
#include "scraper/cdp_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/time_limits.h"

namespace kavrel::scraper::cdp {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A one-connection WebSocket peer that answers each command with what its script says.
class FakeDevTools {
 public:
  using Script = std::function<std::vector<std::string>(const Json& command)>;

  // Binding to port 0 lets the kernel pick a free loopback port, so peers in parallel runs do not
  // collide. The socket listens before the thread starts, so a client that connects right after
  // construction is queued even if serve() has not reached accept yet.
  explicit FakeDevTools(Script script) : script_(std::move(script)) {
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    thread_ = std::thread([this] { serve(); });
  }
  // The thread uses the script, the mutex and the recorded commands, so it has to be joined before
  // those members are destroyed. drop() comes first because it makes a blocked read in serve()
  // fail, which ends its loop and lets join() return.
  ~FakeDevTools() {
    drop();
    // The overload with an error code keeps a failed close from throwing out of the destructor.
    beast::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }

  // The port is read back from the acceptor because the constructor asked for port 0. The path is
  // what the handshake test later expects as the request target.
  std::string ws_url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) +
           "/devtools/browser/fake";
  }
  // Ends the connection from this side.
  void drop() {
    // The descriptor is shut down, not closed, because the socket inside serve() still owns it.
    // With -1 there is no connection and nothing happens. The script may call this from the server
    // thread itself.
    if (int fd = fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  // Returns a copy made under the lock, since the server thread may still be appending.
  std::vector<Json> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  http::request<http::string_body> handshake() const {
    std::lock_guard lock(mutex_);
    return handshake_;
  }

 private:
  // Runs on thread_ and handles a single connection: accept, read the upgrade request, finish the
  // handshake, then one command at a time until a read or write fails. The HTTP request is read by
  // hand so that its headers can be kept for handshake().
  void serve() {
    beast::error_code ec;
    tcp::socket socket(ioc_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    // The descriptor is published before the socket moves into the WebSocket stream. The move
    // keeps the same descriptor, so drop() still reaches the connection afterwards.
    fd_ = socket.native_handle();
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(socket, buffer, request, ec);
    if (ec) return;
    {
      std::lock_guard lock(mutex_);
      handshake_ = request;
    }
    websocket::stream<tcp::socket> ws(std::move(socket));
    // The request has already been taken off the socket, so it is passed in. The plain accept
    // would wait for a second one.
    ws.accept(request, ec);
    while (!ec) {
      beast::flat_buffer message;
      ws.read(message, ec);
      if (ec) break;
      auto command = Json::parse(beast::buffers_to_string(message.data()));
      {
        // The command is recorded before its answer is written, so a test whose send() has
        // returned finds it in commands() without waiting.
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
      }
      // Every string goes out as its own text message, in list order. An empty list writes nothing
      // and leaves the command unanswered.
      for (const auto& out : script_(command)) {
        ws.text(true);
        ws.write(asio::buffer(out), ec);
        if (ec) break;
      }
    }
    // Cleared before the stream closes its descriptor on return, so that a later drop() does not
    // shut down an unrelated socket that was given the same number.
    fd_ = -1;
  }

  Script script_;
  asio::io_context ioc_;
  // Built from ioc_, so it must stay declared after it.
  tcp::acceptor acceptor_{ioc_};
  std::thread thread_;
  std::atomic<int> fd_{-1};
  mutable std::mutex mutex_;
  std::vector<Json> commands_;
  http::request<http::string_body> handshake_;
};

// Copies the id from the command, which is what lets the client pair this answer with the waiting
// send().
std::string answer(const Json& command, Json result) {
  return Json{{"id", command["id"]}, {"result", std::move(result)}}.dump();
}

TEST(CdpClient, MatchesAnswersByIdAndDropsWhatItCannotRead) {
  FakeDevTools peer([](const Json& c) -> std::vector<std::string> {
    if (c["method"] == "Test.echo") {
      // Five messages come ahead of the real answer: broken JSON, an array, an answer to an id
      // nobody waits for, an object with neither id nor method, and an event. The client must get
      // past them all to reach the sixth.
      return {"garbage{",
              "[1,2]",
              R"({"id":99999,"result":{}})",
              R"({"no":"method"})",
              R"({"method":"Test.event","params":{"n":1},"sessionId":"S1"})",
              answer(c, {{"echo", c["params"]}})};
    }
    return {answer(c, {{"method", c["method"]}})};
  });
  auto connection = Connection::connect(peer.ws_url());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  std::mutex mutex;
  std::vector<Event> events;
  // The listener may run on a different thread from the test, so the vector is locked on both
  // sides.
  auto id = (*connection)->add_listener([&](const Event& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  });

  auto echoed = (*connection)->send("Test.echo", {{"x", 1}});
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  EXPECT_EQ(*echoed, Json::parse(R"({"echo":{"x":1}})"));
  {
    std::lock_guard lock(mutex);
    // The peer wrote the event before the answer, so it is expected here as soon as send()
    // returns. A count of one also shows that the other four messages were not reported as events.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].method, "Test.event");
    EXPECT_EQ(events[0].params, Json::parse(R"({"n":1})"));
    EXPECT_EQ(events[0].session_id, "S1");
  }
  (*connection)->remove_listener(id);
  // The pump went on after the messages it dropped.
  Page page(*connection, "T1", "S9");
  auto on_page = page.send("Page.enable");
  ASSERT_TRUE(on_page.has_value()) << on_page.error();
  EXPECT_EQ(*on_page, Json::parse(R"({"method":"Page.enable"})"));

  auto commands = peer.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["params"], Json::parse(R"({"x":1})"));
  // A command sent on the connection itself carries no session, while the one sent through the
  // page carries that page's "S9".
  EXPECT_FALSE(commands[0].contains("sessionId"));
  EXPECT_EQ(commands[1]["sessionId"], "S9");
  EXPECT_NE(commands[0]["id"], commands[1]["id"]);
  // The handshake names the host and sends no Origin.
  auto handshake = peer.handshake();
  EXPECT_EQ(handshake.target(), "/devtools/browser/fake");
  EXPECT_FALSE(handshake[http::field::host].empty());
  // Beast gives an empty value for a header that is absent, so this also covers a missing Origin.
  EXPECT_TRUE(handshake[http::field::origin].empty());
}

// The reply lists "b" before "a", so a client that sorted by name would fail here.
TEST(CdpClient, CookiesComeInReplyOrder) {
  FakeDevTools peer([](const Json& c) -> std::vector<std::string> {
    return {answer(c, Json::parse(R"({"cookies":[
        {"name":"b","value":"2","domain":"play.test","path":"/store"},
        {"name":"a","value":"1","domain":"play.test","path":"/","httpOnly":true}]})"))};
  });
  auto connection = Connection::connect(peer.ws_url());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  Page page(*connection, "T", "S");
  auto cookies = page.get_cookies();
  ASSERT_TRUE(cookies.has_value()) << cookies.error();
  ASSERT_EQ(cookies->size(), 2u);
  EXPECT_EQ((*cookies)[0].name, "b");
  EXPECT_EQ((*cookies)[0].value, "2");
  EXPECT_EQ((*cookies)[0].path, "/store");
  EXPECT_EQ((*cookies)[1].name, "a");
  EXPECT_EQ((*cookies)[1].domain, "play.test");
  auto commands = peer.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["method"], "Network.getCookies");
  EXPECT_EQ(commands[0]["params"], Json::object()) << "no list of addresses";
  EXPECT_EQ(commands[0]["sessionId"], "S");
}

TEST(CdpClient, ErrorAnswersAndSilenceBecomeTexts) {
  FakeDevTools peer([&](const Json& c) -> std::vector<std::string> {
    if (c["method"] == "Nope.x")
      return {
          Json{{"id", c["id"]}, {"error", {{"code", -32601}, {"message", "'Nope.x' wasn't found"}}}}
              .dump()};
    // No answer is written, so this send() waits out the whole limit.
    if (c["method"] == "Test.silent") return {};
    return {answer(c, Json::object())};
  });
  // One limit covers the connection, the answers that must come and the silence: a roomy one.
  ClientOptions options;
  options.command_timeout = test::kRoomyLimit;
  auto connection = Connection::connect(peer.ws_url(), options);
  ASSERT_TRUE(connection.has_value()) << connection.error();

  auto error = (*connection)->send("Nope.x");
  ASSERT_FALSE(error.has_value());
  // The text is built from the method, the peer's message and its code.
  EXPECT_EQ(error.error(), "Nope.x: 'Nope.x' wasn't found (code -32601)");
  auto silent = (*connection)->send("Test.silent");
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(),
            "Test.silent: no answer within " + describe_duration(test::kRoomyLimit));
  // A command that timed out must not spoil the connection for the next one.
  EXPECT_TRUE((*connection)->send("Test.fine").has_value());
  EXPECT_EQ(describe_duration(30s), "30s");
  // 30s is a whole number of seconds and is shown as such; 1500ms is not, so it stays in
  // milliseconds.
  EXPECT_EQ(describe_duration(1500ms), "1500ms");
}

TEST(CdpClient, APeerThatGoesAwayFailsTheWaitingCommandsAtOnce) {
  // The script needs the peer it belongs to, which does not exist yet when the lambda is made. The
  // pointer is captured by reference and set before the client connects, so it is valid when the
  // first command arrives.
  FakeDevTools* self = nullptr;
  FakeDevTools peer([&](const Json& c) -> std::vector<std::string> {
    if (c["method"] == "Test.hangUp") self->drop();
    return {};
  });
  self = &peer;
  ClientOptions options;
  options.command_timeout = 60s;  // the failure must come from the closed stream, not the limit
  auto connection = Connection::connect(peer.ws_url(), options);
  ASSERT_TRUE(connection.has_value()) << connection.error();

  auto hung = (*connection)->send("Test.hangUp");
  ASSERT_FALSE(hung.has_value());
  EXPECT_EQ(hung.error(), "Test.hangUp: the DevTools connection is closed");
  EXPECT_FALSE((*connection)->is_open());
  // Sending on a closed connection must give the same text as a command that was waiting when it
  // closed.
  auto after = (*connection)->send("Test.after");
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "Test.after: the DevTools connection is closed");
  (*connection)->close();
  (*connection)->close();
}

// Every answer echoes its command's own pair of numbers, so an answer handed to the wrong thread
// shows up as a mismatch.
TEST(CdpClient, ManyThreadsShareOneConnection) {
  FakeDevTools peer(
      [](const Json& c) -> std::vector<std::string> { return {answer(c, c["params"])}; });
  auto connection = Connection::connect(peer.ws_url());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        auto r = (*connection)->send("Test.echo", {{"t", t}, {"i", i}});
        if (r && (*r)["t"] == t && (*r)["i"] == i) ++right;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Eight threads with fifty commands apiece make 400; a failed or swapped answer lowers the
  // count.
  EXPECT_EQ(right, 400);
}

TEST(CdpClient, RefusesAddressesThatAreNotLoopbackOrNotWebSockets) {
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"ws://192.0.2.1:9222/devtools/browser/x",
       "refusing a DevTools address that is not loopback: ws://192.0.2.1:9222/devtools/browser/x"},
      {"ws://example.com:9222/x",
       "refusing a DevTools address that is not loopback: ws://example.com:9222/x"},
      {"http://127.0.0.1:9222/x", "not a ws:// address: http://127.0.0.1:9222/x"},
      {"ws://127.0.0.1:99999/x", "bad port in ws://127.0.0.1:99999/x"},
  };
  // The exact texts show that the address itself was refused, not that a connection attempt
  // failed. Port 99999 is above the 65535 that a port number can hold.
  for (const auto& c : cases) {
    auto connection = Connection::connect(c.url);
    ASSERT_FALSE(connection.has_value()) << c.url;
    EXPECT_EQ(connection.error(), c.error);
  }
}

}  // namespace
}  // namespace kavrel::scraper::cdp
