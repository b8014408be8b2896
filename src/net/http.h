// The one HTTP client of the whole program: libcurl underneath, a small value-type API on top.
//
// Typical use:
//   auto client = net::Client::build({.default_headers = {{"user-agent", "..."}},
//                                     .timeout = std::chrono::seconds(15)});
//   if (!client) return std::unexpected(client.error());
//   auto reply = client->get(net::url_with_query(base + "/store/search", {{"q", kw}}));
//   if (!reply) ... reply.error().message is curl's own text ...
//   if (reply->status == 429) ...
//   std::string html = reply->text();
//
// Every call blocks its thread until the transfer ends (the program runs blocking I/O on
// worker threads), or until the calling thread's work is cancelled (runtime::CancelScope):
// the transfer then ends within about a second with ErrorKind::Cancelled. A Client is cheap to copy
// and safe to use from several threads; copies share one pool of connections. Redirects are
// followed, proxies come from the usual environment variables (http_proxy, https_proxy, no_proxy),
// HTTP/2 is used where the server offers it over TLS, and compressed replies are decoded.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::net {

// Header list in sending order; look-ups ignore ASCII case ("Retry-After" == "retry-after").
class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(std::initializer_list<Entry> entries);

  // Appends; an existing header of the same name stays.
  void add(std::string name, std::string value);
  // Replaces every header of that name with this one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  // The first header of that name.
  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const;
  std::vector<std::string> get_all(std::string_view name) const;

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};

enum class Method { Get, Head, Post, Put, Patch, Delete };

std::string_view method_name(Method method);

struct Request {
  Method method = Method::Get;
  std::string url{};
  // Sent after the client's default headers; a header here replaces a default of the same name.
  Headers headers{};
  std::string body{};
  // Per-request limits; each one, when set, replaces the client's.
  std::optional<std::chrono::milliseconds> timeout =
      std::nullopt;  // whole request, connect to last body byte
  std::optional<std::chrono::milliseconds> connect_timeout =
      std::nullopt;  // until the connection stands
  std::optional<std::chrono::milliseconds> head_timeout =
      std::nullopt;  // until the reply's status and headers
  // The most body bytes read (after decoding); replaces the client's when set.
  std::optional<std::size_t> max_body_bytes = std::nullopt;
};

struct Response {
  int status = 0;
  // Headers of the final reply (after redirects).
  Headers headers;
  // Raw body bytes.
  std::string body;
  // Address of the final reply, after redirects.
  std::string url;

  bool ok() const { return status >= 200 && status <= 299; }
  // "{code} {reason}", e.g. "404 Not Found".
  std::string status_text() const;
  // The body as UTF-8 text: invalid byte sequences become U+FFFD.
  std::string text() const;
};

enum class ErrorKind {
  Timeout,  // a time-out of the request, the connection or the reply head
  Resolve,  // host name (or proxy name) not found
  Connect,  // the connection could not be made
  Tls,      // TLS handshake or certificate failure
  Send,     // sending the request failed
  Receive,  // the connection broke while the reply arrived
  TooManyRedirects,
  BadUrl,
  TooLarge,  // the body passed the request's limit (reading stopped there)
  // The work the request belongs to was cancelled (runtime::CancelScope of the calling
  // thread): the transfer was ended, or never started.
  Cancelled,
  Other,
};

// A transfer that failed before a complete reply arrived.
struct Error {
  ErrorKind kind = ErrorKind::Other;
  // curl's own error text (the error buffer, or curl_easy_strerror when that is empty).
  std::string message;
  // Whether the final reply's status line and headers had arrived before the failure:
  // false = the failure came before the reply head (connecting, sending, waiting),
  // true = it came while the body was being read.
  bool head_received = false;
  // The status of that reply head, 0 when none arrived.
  int status = 0;
  // curl's result code, for logs.
  int curl_code = 0;

  bool is_timeout() const { return kind == ErrorKind::Timeout; }
};

using Result = std::expected<Response, Error>;

struct ClientOptions {
  // Sent with every request (e.g. user-agent, cookie).
  Headers default_headers{};
  // Limits of every request unless the request sets its own; absent = no limit.
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;
  std::optional<std::chrono::milliseconds> connect_timeout = std::nullopt;
  std::optional<std::chrono::milliseconds> head_timeout = std::nullopt;
  // The most body bytes read (after decoding); a longer body fails with ErrorKind::TooLarge
  // ("reply body larger than N bytes") once the limit is passed. Absent = no limit.
  std::optional<std::size_t> max_body_bytes = std::nullopt;
  bool follow_redirects = true;
  long max_redirects = 10;
};

class Client {
 public:
  // Fails (with a readable text) only when libcurl cannot make a handle.
  static std::expected<Client, std::string> build(ClientOptions options = {});

  Result send(const Request& request) const;

  Result get(std::string url, Headers headers = {}) const;
  Result post(std::string url, std::string body, Headers headers = {}) const;
  // POST of an application/x-www-form-urlencoded body made by encode_form(fields),
  // unless `headers` already holds a content-type.
  Result post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields,
                   Headers headers = {}) const;

  const ClientOptions& options() const;

 private:
  struct Shared;
  explicit Client(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

// ---- Encoding -------------------------------------------------------------------------------

using Params = std::vector<std::pair<std::string, std::string>>;

// Bytes that are ASCII letters, digits, "-", ".", "_" or "~" stay; every other byte becomes
// "%" and two upper-case hex digits (a space is "%20", never "+").
std::string percent_encode(std::string_view text);

// "k1=v1&k2=v2" with keys and values percent-encoded, in the given order.
std::string encode_query(const Params& params);
// Same text, for form bodies.
inline std::string encode_form(const Params& fields) { return encode_query(fields); }

// base + "?" + encode_query(params) (base alone when params is empty; "&" when base already
// has a query).
std::string url_with_query(std::string_view base, const Params& params);

// ---- Addresses ------------------------------------------------------------------------------

// An address as the transport itself reads it (the same parser that sends the request), so a
// check on these parts sees the host the request really goes to.
struct UrlParts {
  std::string scheme{};    // lower case
  std::string host{};      // as the transport connects to it; IPv6 in brackets
  bool user_info = false;  // names a user or a password ("user:pw@host")
};

// The parts of an absolute address (one with a scheme), or why the transport would refuse it.
std::expected<UrlParts, std::string> url_parts(std::string_view url);

// ---- Bodies in messages ---------------------------------------------------------------------

// The most bytes of a body that an error text or a log line quotes.
inline constexpr std::size_t kExcerptBytes = 300;

// A body as error texts and log lines quote it: UTF-8 (invalid bytes become U+FFFD), and when
// longer than kExcerptBytes, its start cut on a character boundary followed by
// "… (N bytes)" with the whole body's size.
std::string body_excerpt(std::string_view body);
// The same for a body whose start was rewritten first (a secret masked, say): `start` is that
// start as UTF-8 text, `body_size` the size of the whole body.
std::string excerpt_of_text(std::string_view start, std::size_t body_size);

// ---- Status texts ---------------------------------------------------------------------------

// The standard reason phrase of a status code, or absent for a code without one.
std::optional<std::string_view> reason_phrase(int status);

// "{code} {reason}" ("503 Service Unavailable"); a code without a standard phrase reads
// "{code} <unknown status code>".
std::string status_text(int status);

}  // namespace kavrel::net
