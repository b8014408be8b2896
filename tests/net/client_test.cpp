#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "net/net.h"
#include "runtime/cancel.h"
#include "support/fake_http_server.h"
#include "support/raw_http_server.h"
#include "support/time_limits.h"

namespace kavrel::net {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::Reply;

Client make(ClientOptions options = {}) {
  auto client = Client::build(std::move(options));
  EXPECT_TRUE(client.has_value());
  return *client;
}

TEST(Client, GetSendsDefaultAndRequestHeadersAndReadsTheReply) {
  FakeHttpServer server;
  server.on("GET", "/page", std::move(Reply::html("<p>hi</p>", 200)).header("Retry-After", "12"));
  Client client = make({.default_headers = {{"user-agent", "UA/1"}, {"x-default", "d"}}});
  auto reply = client.get(server.base_url() + "/page?q=a%20b",
                          {{"X-Default", "override"}, {"x-extra", "e"}});
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(reply->body, "<p>hi</p>");
  EXPECT_EQ(reply->headers.get("retry-after"), "12");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "q=a%20b");
  EXPECT_EQ(requests[0].header("user-agent"), "UA/1");
  EXPECT_EQ(requests[0].header("x-default"), "override");
  EXPECT_EQ(requests[0].header("x-extra"), "e");
}

TEST(Client, ErrorStatusesAreRepliesNotFailures) {
  FakeHttpServer server;
  server.on("GET", "/a", Reply::with_status(404, "gone"));
  server.on("GET", "/b", Reply::with_status(503));
  Client client = make();
  auto a = client.get(server.base_url() + "/a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->status_text(), "404 Not Found");
  EXPECT_EQ(a->body, "gone");
  EXPECT_FALSE(a->ok());
  auto b = client.get(server.base_url() + "/b");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->status_text(), "503 Service Unavailable");
}

TEST(Client, PostFormAndLargeBodiesGoOutWithoutExpectContinue) {
  FakeHttpServer server;
  server.on("POST", "/form", Reply::text("ok"));
  Client client = make();
  auto reply = client.post_form(server.base_url() + "/form", {{"f.req", "[1, 2]"}, {"x", "a&b"}});
  ASSERT_TRUE(reply.has_value());
  std::string big(200000, 'z');
  ASSERT_TRUE(client.post(server.base_url() + "/form", big, {{"content-type", "application/json"}})
                  .has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "f.req=%5B1%2C%202%5D&x=a%26b");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].body.size(), big.size());
  EXPECT_EQ(requests[1].header("content-type"), "application/json");
  EXPECT_FALSE(requests[1].header("expect").has_value());
}

TEST(Client, OtherMethodsCarryTheirBodies) {
  FakeHttpServer server;
  server.on("*", "/r", Reply::text("ok"));
  Client client = make();
  for (Method m : {Method::Put, Method::Patch, Method::Delete}) {
    Request request{.method = m, .url = server.base_url() + "/r", .body = "payload"};
    ASSERT_TRUE(client.send(request).has_value());
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[1].method, "PATCH");
  EXPECT_EQ(requests[2].method, "DELETE");
  for (const auto& r : requests) EXPECT_EQ(r.body, "payload");
}

TEST(Client, CompressedRepliesArriveDecoded) {
  FakeHttpServer server;
  const std::string page = "<html>" + std::string(20000, 'a') + "</html>";
  server.on("GET", "/page", Reply::html(page));
  auto reply = make().get(server.base_url() + "/page");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->body, page);
  EXPECT_NE(server.requests()[0].header("accept-encoding").value_or("").find("gzip"),
            std::string::npos);
}

TEST(Client, FollowsRedirects) {
  FakeHttpServer server;
  server.on("GET", "/old", std::move(Reply::with_status(302)).header("Location", "/new"));
  server.on("GET", "/new", std::move(Reply::text("moved here")).header("X-Final", "1"));
  Client client = make();
  auto reply = client.get(server.base_url() + "/old");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "moved here");
  EXPECT_EQ(reply->url, server.base_url() + "/new");
  EXPECT_EQ(reply->headers.get("x-final"), "1");
  EXPECT_FALSE(reply->headers.contains("location"));
}

TEST(Client, RefusedConnectionCarriesCurlsText) {
  std::string base;
  {
    FakeHttpServer server;
    base = server.base_url();
  }
  Client client = make();
  auto reply = client.get(base + "/x");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, ErrorKind::Connect);
  EXPECT_FALSE(reply.error().head_received);
  EXPECT_FALSE(reply.error().message.empty());
  EXPECT_NE(reply.error().curl_code, 0);
}

TEST(Client, WholeRequestTimeoutBeforeTheHead) {
  FakeHttpServer server;
  server.on("GET", "/slow", Reply::hanging());
  Client client = make({.timeout = 150ms});
  auto reply = client.get(server.base_url() + "/slow");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().is_timeout());
  EXPECT_FALSE(reply.error().head_received);
  EXPECT_NE(reply.error().message.find("timed out"), std::string::npos) << reply.error().message;
}

// A request of cancelled work ends without waiting for the peer: the hanging reply would
// hold it forever (the client has no time limit), so only the cancellation can end it.
TEST(Client, CancelledWorkEndsItsTransfersAndStartsNoMore) {
  FakeHttpServer server;
  server.on("GET", "/slow", Reply::hanging());
  Client client = make();
  std::atomic<bool> stop{false};
  std::optional<Result> reply;
  std::thread worker([&] {
    const runtime::CancelScope scope([&stop] { return stop.load(); });
    reply = client.get(server.base_url() + "/slow");
  });
  ASSERT_TRUE(server.wait_for_requests(1));
  stop.store(true);
  worker.join();
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(reply->has_value());
  EXPECT_EQ(reply->error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(reply->error().message, "request cancelled");
  EXPECT_FALSE(reply->error().head_received);

  // Once cancelled, nothing more goes out; outside the scope the client works as before.
  {
    const runtime::CancelScope scope([] { return true; });
    auto refused = client.get(server.base_url() + "/slow");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::Cancelled);
  }
  EXPECT_EQ(server.request_count(), 1u);
  server.on("GET", "/fast", Reply::text("ok"));
  auto fast = client.get(server.base_url() + "/fast");
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(fast->body, "ok");
}

TEST(Client, RequestLimitReplacesTheClientsOne) {
  FakeHttpServer server;
  server.on("GET", "/slow", Reply::hanging());
  Client client = make({.timeout = std::chrono::milliseconds(60000)});
  Request request{.url = server.base_url() + "/slow", .timeout = 150ms};
  auto reply = client.send(request);
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().is_timeout());
}

TEST(Client, HeadTimeoutOnlyCoversTheWaitForTheHead) {
  FakeHttpServer server;
  server.on("GET", "/slow", Reply::hanging());
  Client client = make({.head_timeout = 150ms});
  auto reply = client.get(server.base_url() + "/slow");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().is_timeout());
  EXPECT_FALSE(reply.error().head_received);
  EXPECT_NE(reply.error().message.find("timed out"), std::string::npos);

  // Once the head is in, a stalled body is not cut by the head limit, only by the whole one.
  // The head has to arrive within the head limit: a roomy one.
  test::RawHttpServer raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  Client both = make({.timeout = test::kRoomyLimit + 500ms, .head_timeout = test::kRoomyLimit});
  auto stalled = both.get(raw.base_url() + "/x");
  ASSERT_FALSE(stalled.has_value());
  EXPECT_TRUE(stalled.error().is_timeout());
  EXPECT_TRUE(stalled.error().head_received);
  EXPECT_EQ(stalled.error().status, 200);
}

TEST(Client, TimeoutDuringTheBodyReportsTheHeadAndItsStatus) {
  test::RawHttpServer raw("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 50\r\n\r\nabc");
  // The head has to arrive before the limit runs out.
  Client client = make({.timeout = test::kRoomyLimit});
  auto reply = client.get(raw.base_url() + "/x");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().is_timeout());
  EXPECT_TRUE(reply.error().head_received);
  EXPECT_EQ(reply.error().status, 503);
}

// A reply longer than the limit ends the transfer there with a clear error; the limit counts
// the decoded bytes, so a small compressed reply that unpacks to more is stopped too.
TEST(Client, BodyLimitStopsLongReplies) {
  constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;
  std::string array = "[";
  array.reserve(kTenMegabytes + 2);
  while (array.size() < kTenMegabytes) array += "0,";
  array += "0]";
  FakeHttpServer server;
  server.on("GET", "/array", Reply::json(array));
  server.on("GET", "/small", Reply::json("[1,2,3]"));
  test::RawHttpServer raw(
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: " +
      std::to_string(kTenMegabytes) + "\r\n\r\n" + std::string(kTenMegabytes, 'x'));

  Client client = make({.max_body_bytes = 1024 * 1024});
  for (const std::string& url : {server.base_url() + "/array", raw.base_url() + "/raw"}) {
    auto reply = client.get(url);
    ASSERT_FALSE(reply.has_value()) << url;
    EXPECT_EQ(reply.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(reply.error().message, "reply body larger than 1048576 bytes");
    EXPECT_TRUE(reply.error().head_received);
    EXPECT_EQ(reply.error().status, 200);
  }
  EXPECT_NE(server.requests()[0].header("accept-encoding").value_or("").find("gzip"),
            std::string::npos);

  // A reply within the limit, and a request that sets a limit of its own.
  auto small = client.get(server.base_url() + "/small");
  ASSERT_TRUE(small.has_value()) << small.error().message;
  EXPECT_EQ(small->body, "[1,2,3]");
  auto exact = client.send({.url = server.base_url() + "/small", .max_body_bytes = 7});
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  auto tight = client.send({.url = server.base_url() + "/small", .max_body_bytes = 6});
  ASSERT_FALSE(tight.has_value());
  EXPECT_EQ(tight.error().message, "reply body larger than 6 bytes");
  auto wide =
      client.send({.url = server.base_url() + "/array", .max_body_bytes = 2 * kTenMegabytes});
  ASSERT_TRUE(wide.has_value()) << wide.error().message;
  EXPECT_EQ(wide->body.size(), array.size());
}

TEST(Client, BodyExcerptQuotesTheStartOfLongBodies) {
  EXPECT_EQ(body_excerpt(""), "");
  EXPECT_EQ(body_excerpt("short \xFF body"), "short \xEF\xBF\xBD body");
  const std::string exact(kExcerptBytes, 'a');
  EXPECT_EQ(body_excerpt(exact), exact);

  const std::string long_body = std::string(kExcerptBytes - 1, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(body_excerpt(long_body), std::string(kExcerptBytes - 1, 'a') + "… (" +
                                         std::to_string(long_body.size()) +
                                         " bytes)");  // the cut never splits the é
  const std::string huge(10 * 1024 * 1024, 'z');
  const std::string quoted = body_excerpt(huge);
  EXPECT_EQ(quoted, std::string(kExcerptBytes, 'z') + "… (10485760 bytes)");
  EXPECT_EQ(excerpt_of_text("masked start", 5000), "masked start… (5000 bytes)");
}

TEST(Client, RefusesHeaderInjection) {
  FakeHttpServer server;
  server.on("GET", "/x", Reply::text("ok"));
  Client client = make();
  auto reply = client.get(server.base_url() + "/x", {{"x-bad", "a\r\nInjected: 1"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_FALSE(Client::build({.default_headers = {{"bad\nname", "v"}}}).has_value());
}

TEST(Client, CopiesShareConnectionsAcrossThreads) {
  FakeHttpServer server;
  server.on("GET", "/x", Reply::text("ok"));
  Client client = make();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([copy = client, &server, &ok] {
      for (int j = 0; j < 5; ++j)
        if (auto r = copy.get(server.base_url() + "/x"); r && r->body == "ok") ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
}

}  // namespace
}  // namespace kavrel::net
