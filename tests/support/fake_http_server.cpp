/*
 * Runs a real HTTP server on a loopback port and answers from routes that tests register. The
 * library hands each request to Impl::serve(), which logs it, picks the newest matching route, and
 * sends a scripted reply or asks the route's handler. One mutex guards routes, log and stop flags,
 * and one condition variable wakes both tests waiting for requests and replies that are delayed or
 * hung. Stopping must release those replies before the server thread can be joined.
 */
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <thread>

#include "support/fixtures.h"

namespace kavrel::test {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The cast matters: tolower() is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// -1 marks a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a query key or value: "a%20b+c" becomes "a b c". A percent sign without two hex digits
// after it, as in "100%", is kept as it stands.
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      // Skips the two digits; the loop steps over the percent sign itself.
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The library listens with a backlog of 5: a burst of concurrent clients (a scan with
// several workers) overflows it and the kernel makes the extra connections retry a second
// later. listen() again on the bound socket raises the backlog; the socket is found by its
// port since the library keeps it private.
void widen_listen_backlog(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t len = sizeof(listening);
    // Fails for closed descriptors and for those that are not sockets, so the scan just moves on.
    // Sockets that are not listening are skipped too.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_in addr{};
    socklen_t addr_len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) != 0) continue;
    // Address and port must both match, since the process may have other listening sockets, such
    // as a second fake server.
    if (addr.sin_family == AF_INET && ntohs(addr.sin_port) == port &&
        addr.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
      ::listen(fd, 256);
      return;
    }
  }
}

enum class Match { Exact, Prefix, Regex };

// A route has either a handler or at least one reply; serve() relies on this.
struct Route {
  std::string method;
  Match match = Match::Exact;
  std::string path;
  // Set for Match::Regex; the other kinds compare with path.
  std::regex pattern;
  std::vector<Reply> replies;
  // Counts the requests answered from replies. It may run past the end and is capped when read.
  std::size_t next = 0;
  FakeHttpServer::Handler handler;

  bool matches(const std::string& m, const std::string& p) const {
    // "*" takes any method, and a GET route also answers HEAD.
    if (method != "*" && method != m && !(method == "GET" && m == "HEAD")) return false;
    switch (match) {
      case Match::Exact:
        return p == path;
      case Match::Prefix:
        return p.starts_with(path);
      case Match::Regex:
        // The whole path must match, not just a part of it; the query is not included.
        return std::regex_match(p, pattern);
    }
    return false;
  }
};

}  // namespace

// ---- RecordedRequest -------------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // The first match wins when a header is repeated.
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Walks the pairs from left to right and returns the first with that name. For "a=1&b=x+y&c", b
// gives "x y", c gives an empty string and d gives nullopt.
std::optional<std::string> RecordedRequest::query_param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    // Without a further '&', amp is npos and substr() takes all that is left.
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    // Keys are decoded before the comparison, so the name is given in plain form.
    const std::string key = form_decode(pair.substr(0, eq));
    if (key == name) {
      return eq == std::string_view::npos ? std::string{} : form_decode(pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

// ---- Reply -----------------------------------------------------------------------------

Reply Reply::text(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/plain; charset=utf-8";
  return r;
}

Reply Reply::json(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "application/json";
  return r;
}

Reply Reply::html(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/html; charset=utf-8";
  return r;
}

Reply Reply::with_status(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::hanging() {
  Reply r;
  r.hang = true;
  return r;
}

Reply Reply::file(const std::string& path, std::string content_type, int status) {
  Reply r;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    // Marks the test as failed but does not end it, so the client still gets an answer: a 500 that
    // names the path.
    ADD_FAILURE() << "fixture file not found: " << path;
    r.status = 500;
    r.body = "missing fixture " + path;
    return r;
  }
  r.status = status;
  r.body = read_file(path);
  r.content_type = std::move(content_type);
  return r;
}

// Works on temporaries, so calls can be chained as in Reply::json(...).header(...). The result
// refers to that temporary: store it as a Reply, not as a reference.
Reply&& Reply::header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Reply&& Reply::after(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

// ---- FakeHttpServer --------------------------------------------------------------------

struct FakeHttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  // Signals new requests (for wait_for_requests) and stopping (for delayed and hung replies).
  mutable std::condition_variable changed;
  // Shared, so a request being answered keeps its route alive after clear_routes().
  std::vector<std::shared_ptr<Route>> routes;
  std::vector<RecordedRequest> log;
  // stopping ends the waits in serve(); stopped makes stop() do its work at most once. Both are
  // guarded by the mutex.
  bool stopping = false;
  bool stopped = false;

  void add(std::shared_ptr<Route> route) {
    std::lock_guard lock(mutex);
    routes.push_back(std::move(route));
  }

  // Called on the library's worker threads, several at a time. Logging and choosing a reply happen
  // under the lock; handlers and sending do not.
  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    // The target is split as the client sent it, so routes and the log see the path still
    // percent-encoded: "/a%20b?x=1" gives the path "/a%20b" and the query "x=1".
    const std::string& target = req.target.empty() ? req.path : req.target;
    const std::size_t q = target.find('?');
    rec.path = target.substr(0, q);
    if (q != std::string::npos) rec.query = target.substr(q + 1);
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.body = req.body;

    std::shared_ptr<Route> route;
    Reply reply;
    bool have_reply = false;
    {
      std::lock_guard lock(mutex);
      // Logged before the route lookup, so requests that end in a 404 are recorded as well.
      log.push_back(rec);
      // Searched from the newest, so a test can override an earlier route by adding another.
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if ((*it)->matches(rec.method, rec.path)) {
          route = *it;
          break;
        }
      }
      if (route && !route->handler) {
        // The last reply repeats: with two replies, requests get the first, the second, the second
        // and so on. An empty list would make size() - 1 wrap around.
        reply = route->replies[std::min(route->next, route->replies.size() - 1)];
        ++route->next;
        have_reply = true;
      }
    }
    // Sent before the reply, so a test can wait for a request to arrive while its answer is still
    // held back.
    changed.notify_all();

    if (!route) {
      reply = Reply::with_status(404, "no route");
    } else if (!have_reply) {
      // Without the lock, so a handler may read the log, add routes or take its time.
      reply = route->handler(rec);
    }

    if (reply.hang || reply.delay > std::chrono::milliseconds::zero()) {
      // Waiting releases the mutex, so other requests go on meanwhile.
      std::unique_lock lock(mutex);
      if (reply.hang) {
        changed.wait(lock, [this] { return stopping; });
      } else {
        changed.wait_for(lock, reply.delay, [this] { return stopping; });
      }
      // A delayed reply that is cut short by stop() is still sent as scripted; a hung one has
      // nothing to send and becomes a 503.
      if (stopping && reply.hang) {
        res.status = 503;
        res.set_content("server stopped", "text/plain");
        return;
      }
    }

    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(reply.body, reply.content_type);
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  // Enough workers that a few hung requests never starve the others.
  impl.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One request per connection: an idle keep-alive connection would hold a worker (and
  // stop()) for the keep-alive time-out.
  impl.server.set_keep_alive_max_count(1);
  // Limits how long a silent client can hold a worker, and with it stop(), to two seconds per read
  // or write.
  impl.server.set_read_timeout(2, 0);
  impl.server.set_write_timeout(2, 0);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->serve(req, res);
  };
  // The library accepts any path here, and the real choice is made in serve(). HEAD has no entry
  // of its own because the library passes it to the GET handlers.
  const std::string any = ".*";
  impl.server.Get(any, handler);
  impl.server.Post(any, handler);
  impl.server.Put(any, handler);
  impl.server.Patch(any, handler);
  impl.server.Delete(any, handler);
  impl.server.Options(any, handler);

  // The system picks a free port, so several servers can run side by side.
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) {
    ADD_FAILURE() << "fake HTTP server: cannot bind a port on 127.0.0.1";
    // Nothing was started, so stop() and the destructor must have nothing to do.
    impl.stopped = true;
    return;
  }
  // Needs the bound socket and its port, so it comes after the bind, and before clients can learn
  // the port.
  widen_listen_backlog(impl.port);
  // impl refers to the heap object, not to a local, so the thread may use it after the constructor
  // returns. stop() joins the thread before that object goes.
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!impl.server.is_running()) std::this_thread::yield();
}

FakeHttpServer::~FakeHttpServer() { stop(); }

// The order matters: the flag and the wake-up come first, because the server thread ends only
// after its workers do, and a hung reply would hold its worker for good. A later call returns at
// once.
void FakeHttpServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeHttpServer::port() const { return impl_->port; }

void FakeHttpServer::on(std::string method, std::string path, Reply reply) {
  // A sequence of one, so the reply repeats for each request.
  on_sequence(std::move(method), std::move(path), {std::move(reply)});
}

void FakeHttpServer::on_prefix(std::string method, std::string prefix, Reply reply) {
  auto route = std::make_shared<Route>();
  route->method = std::move(method);
  route->match = Match::Prefix;
  route->path = std::move(prefix);
  route->replies.push_back(std::move(reply));
  impl_->add(std::move(route));
}

void FakeHttpServer::on_regex(std::string method, std::string pattern, Reply reply) {
  auto route = std::make_shared<Route>();
  route->method = std::move(method);
  route->match = Match::Regex;
  // Compiled before the pattern is moved from. A malformed pattern throws std::regex_error here,
  // in the test's own thread, not while serving.
  route->pattern = std::regex(pattern, std::regex::ECMAScript);
  route->path = std::move(pattern);
  route->replies.push_back(std::move(reply));
  impl_->add(std::move(route));
}

void FakeHttpServer::on_sequence(std::string method, std::string path, std::vector<Reply> replies) {
  // Keeps the rule that a route without a handler has a reply.
  if (replies.empty()) replies.push_back(Reply::with_status(404, "no route"));
  auto route = std::make_shared<Route>();
  route->method = std::move(method);
  route->path = std::move(path);
  route->replies = std::move(replies);
  impl_->add(std::move(route));
}

void FakeHttpServer::on_handler(std::string method, std::string path, Handler handler) {
  auto route = std::make_shared<Route>();
  route->method = std::move(method);
  route->path = std::move(path);
  // replies stays empty; serve() tells the two kinds apart by whether the handler is set.
  route->handler = std::move(handler);
  impl_->add(std::move(route));
}

void FakeHttpServer::on_prefix_handler(std::string method, std::string prefix, Handler handler) {
  auto route = std::make_shared<Route>();
  route->method = std::move(method);
  route->match = Match::Prefix;
  route->path = std::move(prefix);
  route->handler = std::move(handler);
  impl_->add(std::move(route));
}

void FakeHttpServer::clear_routes() {
  // Later requests get a 404 until routes are added again; the log is kept.
  std::lock_guard lock(impl_->mutex);
  impl_->routes.clear();
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<RecordedRequest> FakeHttpServer::requests_to(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log) {
    // Compares the path without its query, exactly as sent.
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log.size();
}

std::size_t FakeHttpServer::request_count(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                                [&](const auto& r) { return r.path == path; }));
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // Also restarts the count that wait_for_requests() looks at.
  impl_->log.clear();
}

// n is the total in the log since the last clear, not the number of new requests, so it returns
// true at once when enough have already come. False means that the time ran out.
bool FakeHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= n; });
}

}  // namespace kavrel::test
