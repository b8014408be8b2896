#include <gtest/gtest.h>

#include <chrono>

#include "net/net.h"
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
