// A scripted HTTP server on 127.0.0.1 (a port the OS picks) that plays outside services in
// tests: routes by method and path answer with canned replies, sequences of replies, or a
// handler; every request is logged for the test to inspect.
//
//   kavrel::test::FakeHttpServer server;
//   server.on("GET", "/store/search", Reply::json(R"({"results":[]})"));
//   server.on_sequence("POST", "/v1/chat", {Reply::status(429), Reply::status(500),
//   Reply::json("{}")}); ScopedEnv host("KAVREL_HOST_ITUNES", server.base_url());
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One received request, recorded when it arrives (before any delay or hang).
struct RecordedRequest {
  std::string method;
  std::string path;   // without the query string, still percent-encoded as sent
  std::string query;  // the raw query string without '?', as sent ("" when none)
  Headers headers;    // as received, in order
  std::string body;

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  // The first query parameter of that name, percent-decoded ('+' as space), if any.
  std::optional<std::string> query_param(std::string_view name) const;
};

// A canned answer.
struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
  std::string content_type = "text/plain";
  // Real wait before answering: only for tests of time-outs; keep it short.
  std::chrono::milliseconds delay{0};
  // Never answers; the request is held until the server stops.
  bool hang = false;

  static Reply text(std::string body, int status = 200);
  static Reply json(std::string body, int status = 200);
  static Reply html(std::string body, int status = 200);
  static Reply with_status(int status, std::string body = {});
  static Reply hanging();
  // The file's bytes (read now; a missing file fails the current test and answers 500).
  static Reply file(const std::string& path, std::string content_type = "application/octet-stream",
                    int status = 200);

  Reply&& header(std::string name, std::string value) &&;
  Reply&& after(std::chrono::milliseconds wait) &&;
};

class FakeHttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  // Listens on 127.0.0.1 at a free port and serves on a background thread.
  FakeHttpServer();
  // Releases hanging and delayed requests, then stops; never blocks on them.
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // "http://127.0.0.1:PORT" (no trailing slash).
  std::string base_url() const;
  int port() const;

  // Routes. `method` is "GET", "POST", ... or "*" for any. When several routes match, the
  // one added last wins, so a test can override a general route with a specific one.
  // A request no route matches gets 404 with the body "no route".
  void on(std::string method, std::string path, Reply reply);           // exact path
  void on_prefix(std::string method, std::string prefix, Reply reply);  // path prefix
  void on_regex(std::string method, std::string pattern, Reply reply);  // whole path (ECMAScript)
  // Successive replies for successive requests to the route; the last one repeats.
  void on_sequence(std::string method, std::string path, std::vector<Reply> replies);
  // A reply computed per request (called on a server thread).
  void on_handler(std::string method, std::string path, Handler handler);
  void on_prefix_handler(std::string method, std::string prefix, Handler handler);
  // Removes every route (the request log stays).
  void clear_routes();

  // The request log (copies; safe while the server runs).
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::size_t request_count() const;
  std::size_t request_count(std::string_view path) const;
  void clear_requests();

  // Blocks until at least `n` requests have arrived or `timeout` passes (a synchronisation
  // aid for tests with hanging routes, not a timing assertion); true when they arrived.
  bool wait_for_requests(std::size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Stops early (the destructor does it otherwise). Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavrel::test
