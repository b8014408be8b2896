/*
 * Drives the fake HTTP server over real loopback connections with cpp-httplib clients and checks
 * both sides: the reply the client receives and the request the server logged. Most tests register
 * routes first, send requests, then inspect the log or the counts. Later tests cover what depends
 * on threads: hanging replies released by a stop, and a log that stays complete under parallel
 * requests. Each test owns its server, so routes and logs are not shared between tests.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/support.h"
#include "support/time_limits.h"

namespace kavrel::test {
namespace {

using namespace std::chrono_literals;

// The 30-second read limit leaves a slow machine room to answer, so a passing test doesn't depend
// on speed.
httplib::Client client_for(const FakeHttpServer& server) {
  httplib::Client client(server.base_url());
  client.set_read_timeout(30, 0);
  return client;
}

TEST(FakeHttpServer, ServesScriptedRepliesAndLogsRequests) {
  FakeHttpServer server;
  EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_GT(server.port(), 0);
  server.on("POST", "/v1/chat/completions",
            Reply::json(R"({"ok":true})", 201).header("X-Request-Id", "abc"));

  auto client = client_for(server);
  client.set_url_encode(false);  // send the query exactly as written
  auto res = client.Post("/v1/chat/completions?model=m%201&x=a+b",
                         httplib::Headers{{"Authorization", "Bearer k"}}, R"({"q":1})",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->get_header_value("X-Request-Id"), "abc");

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  const RecordedRequest& r = log[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/chat/completions");
  // The log keeps the query exactly as sent, while query_param decodes it: "m%201" reads as "m 1"
  // and the plus in "a+b" as a space. A parameter that isn't there gives nullopt, not "".
  EXPECT_EQ(r.query, "model=m%201&x=a+b");
  EXPECT_EQ(r.query_param("model"), "m 1");
  EXPECT_EQ(r.query_param("x"), "a b");
  EXPECT_EQ(r.query_param("missing"), std::nullopt);
  // The client sent "Authorization"; looking it up in lower case shows that the case of a header
  // name doesn't matter.
  EXPECT_EQ(r.header("authorization"), "Bearer k");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body, R"({"q":1})");
}

TEST(FakeHttpServer, UnmatchedMethodOrPathIs404) {
  FakeHttpServer server;
  server.on("GET", "/a", Reply::text("a"));
  auto client = client_for(server);
  auto res = client.Get("/b");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "no route");
  // The path has a route, but only for GET: method and path must both match.
  res = client.Post("/a", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  // Requests that matched no route are counted too.
  EXPECT_EQ(server.request_count(), 2u);
}

TEST(FakeHttpServer, SequenceOfRepliesLastOneRepeats) {
  FakeHttpServer server;
  server.on_sequence("GET", "/flaky",
                     {Reply::with_status(429, "slow down").header("Retry-After", "2"),
                      Reply::with_status(500), Reply::json("[1]")});
  auto client = client_for(server);
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i) {
    auto res = client.Get("/flaky");
    ASSERT_TRUE(res);
    statuses.push_back(res->status);
    if (i == 0) {
      EXPECT_EQ(res->get_header_value("Retry-After"), "2");
    }
  }
  // Three replies are scripted for five requests: 429, 500 and 200 are used up in order, then the
  // last one answers requests four and five.
  EXPECT_EQ(statuses, (std::vector<int>{429, 500, 200, 200, 200}));
  EXPECT_EQ(server.request_count("/flaky"), 5u);
  EXPECT_EQ(server.requests_to("/flaky").size(), 5u);
}

// Routes are added from the broadest to the narrowest, because the newest matching route answers.
// Added the other way round, the catch-all would hide the rest.
TEST(FakeHttpServer, PrefixRegexAnyMethodAndLaterRoutesWin) {
  FakeHttpServer server;
  server.on_prefix("*", "/", Reply::text("fallback"));
  server.on_prefix("GET", "/store/apps/", Reply::text("app page"));
  server.on_regex("GET", R"(/lookup/\d+)", Reply::text("lookup"));
  server.on("GET", "/store/apps/special", Reply::text("special"));

  auto client = client_for(server);
  struct Case {
    std::string method;
    std::string path;
    std::string body;
  };
  // "/store/apps/special" fits both prefixes and the exact route, and the exact one was added
  // last. "/lookup/12a" shows that the regex must match the whole path: the digits fit but the "a"
  // doesn't, so it drops to the fallback. The DELETE skips the GET-only prefix and lands there
  // too.
  const Case cases[] = {
      {"GET", "/store/apps/details?id=x", "app page"},
      {"GET", "/store/apps/special", "special"},
      {"GET", "/lookup/123", "lookup"},
      {"GET", "/lookup/12a", "fallback"},
      {"DELETE", "/store/apps/x", "fallback"},
      {"PUT", "/anything", "fallback"},
  };
  for (const Case& c : cases) {
    httplib::Result res = c.method == "GET"      ? client.Get(c.path)
                          : c.method == "DELETE" ? client.Delete(c.path)
                                                 : client.Put(c.path, "x", "text/plain");
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->body, c.body) << c.method << " " << c.path;
  }

  // Clearing also drops the "*" catch-all, so a path that was answered a moment ago is now a 404.
  server.clear_routes();
  auto res = client.Get("/lookup/1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

TEST(FakeHttpServer, HandlerRepliesPerRequest) {
  FakeHttpServer server;
  std::atomic<int> calls{0};
  // The counter goes up before the reply is built, so the first answer ends in "#1".
  server.on_handler("GET", "/echo", [&](const RecordedRequest& req) {
    ++calls;
    return Reply::text(req.query_param("term").value_or("?") + "#" + std::to_string(calls.load()));
  });
  server.on_prefix_handler("POST", "/upload/", [](const RecordedRequest& req) {
    return Reply::json(std::to_string(req.body.size()), req.path == "/upload/bad" ? 400 : 200);
  });
  auto client = client_for(server);
  // "caf%C3%A9" reaches the handler decoded, as the two UTF-8 bytes of the accented letter.
  auto res = client.Get("/echo?term=caf%C3%A9");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "caf\xC3\xA9#1");
  // The handler answers with the body's size, so "1000" proves that the whole upload arrived; the
  // status 400 is chosen from the path.
  res = client.Post("/upload/bad", std::string(1000, 'x'), "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "1000");
}

TEST(FakeHttpServer, ServesAFixtureFilesBytes) {
  TempDir dir;
  // The explicit length of 11 is needed because the bytes contain a NUL: built from the literal
  // alone, the string would end after 8 bytes.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\x01\xff", 11);
  const auto png = dir.write_file("img/one.png", bytes);

  FakeHttpServer server;
  server.on("GET", "/img", Reply::file(png.string(), "image/png"));
  server.on("GET", "/hello",
            Reply::file(test_fixture("support_selftest/hello.txt").string(), "text/plain"));
  auto client = client_for(server);
  auto res = client.Get("/img");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, bytes);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
  res = client.Get("/hello");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "fixture bytes\n");
}

TEST(FakeHttpServer, DelayedReplyStillArrives) {
  FakeHttpServer server;
  server.on("GET", "/slow", Reply::text("late").after(20ms));
  auto client = client_for(server);
  auto res = client.Get("/slow");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "late");
}

TEST(FakeHttpServer, StoppingReleasesHangingRequests) {
  // Runs once with an explicit stop and once leaving the release to the destructor.
  for (bool explicit_stop : {true, false}) {
    // Declared outside the server's scope, so the threads can be joined after the server is gone.
    std::vector<std::thread> clients;
    std::atomic<int> finished{0};
    {
      FakeHttpServer server;
      server.on("GET", "/hang", Reply::hanging());
      server.on("GET", "/quick", Reply::text("fine"));
      const std::string base = server.base_url();
      for (int i = 0; i < 3; ++i) {
        // The URL is captured by value because it is a local of the inner scope, which may end
        // while the thread still runs.
        clients.emplace_back([&, base] {
          httplib::Client client(base);
          client.set_read_timeout(60, 0);
          client.Get("/hang");
          ++finished;
        });
      }
      // Waiting until all three requests have arrived ensures that "/quick" is asked while they
      // really hang.
      ASSERT_TRUE(server.wait_for_requests(3, test::kHangLimit));
      // Hung requests don't block the others.
      auto res = client_for(server).Get("/quick");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->body, "fine");
      // Still zero: the quick answer came while all three others were waiting.
      EXPECT_EQ(finished.load(), 0);
      if (explicit_stop) {
        server.stop();
        server.stop();  // idempotent
      }
    }  // the destructor must not wait for the hanging route
    // Each join returns only once that client's Get has ended, so reaching the count of 3 shows
    // that every hanging request was let go.
    for (auto& t : clients) t.join();
    EXPECT_EQ(finished.load(), 3);
  }
}

TEST(FakeHttpServer, ConcurrentRequestsAreAllLogged) {
  FakeHttpServer server;
  server.on_prefix("GET", "/k/", Reply::text("ok"));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // Eight threads with ten requests each make the 80 expected below; every path is distinct, such
  // as "/k/3-7", and all fall under the one prefix route.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client client(server.base_url());
      for (int i = 0; i < 10; ++i) {
        auto res = client.Get("/k/" + std::to_string(t) + "-" + std::to_string(i));
        if (res && res->status == 200) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 80);
  EXPECT_EQ(server.request_count(), 80u);
  server.clear_requests();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(FakeHttpServer, TwoServersGetDifferentPorts) {
  // Both servers are alive at the same time, so neither can reuse a port the other has given up.
  FakeHttpServer a;
  FakeHttpServer b;
  EXPECT_NE(a.port(), b.port());
}

}  // namespace
}  // namespace kavrel::test
