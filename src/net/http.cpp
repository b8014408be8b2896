#include "net/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>

#include "text/text.h"

namespace kavrel::net {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// curl must be initialised once before any thread uses it, and a peer closing a socket
// must not kill the process with SIGPIPE.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one transfer, filled by curl's callbacks.
struct Transfer {
  Headers headers;  // of the reply head being read or last read
  int status = 0;   // of that head
  bool head_complete = false;
  bool follow_redirects = true;
  std::string body;
  std::optional<std::size_t> max_body;
  bool body_too_large = false;
  std::optional<std::chrono::milliseconds> head_timeout;
  std::chrono::steady_clock::time_point started;
  bool head_timed_out = false;

  // The head of the reply that the caller gets (not an interim 1xx, not a redirect that
  // curl is about to follow).
  bool final_head_received() const {
    if (!head_complete || status < 200) return false;
    if (follow_redirects && is_followed_redirect(status) && headers.contains("location"))
      return false;
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new reply head (interim 1xx, redirect or the final one) starts.
    t->headers = Headers();
    t->head_complete = false;
    t->status = 0;
    t->body.clear();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      int code = 0;
      std::size_t i = sp + 1;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9' && code < 1000) {
        code = code * 10 + (line[i] - '0');
        ++i;
      }
      t->status = code;
    }
    return n;
  }
  std::string_view content = trim(line);
  if (content.empty()) {
    t->head_complete = true;
    return n;
  }
  auto colon = content.find(':');
  if (colon != std::string_view::npos) {
    t->headers.add(std::string(trim(content.substr(0, colon))),
                   std::string(trim(content.substr(colon + 1))));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->max_body && n > *t->max_body - t->body.size()) {
    t->body_too_large = true;
    return 0;  // ends the transfer: nothing past the limit is read
  }
  t->body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->head_timeout && !t->final_head_received() &&
      std::chrono::steady_clock::now() - t->started >= *t->head_timeout) {
    t->head_timed_out = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::Resolve;
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return ErrorKind::Tls;
    case CURLE_SEND_ERROR:
      return ErrorKind::Send;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return ErrorKind::Receive;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::TooManyRedirects;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::BadUrl;
    default:
      return ErrorKind::Other;
  }
}

bool header_safe(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// ---- Headers --------------------------------------------------------------------------------

Headers::Headers(std::initializer_list<Entry> entries) : entries_(entries) {}

void Headers::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return iequals(e.first, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& e : entries_)
    if (iequals(e.first, name)) return e.second;
  return std::nullopt;
}

bool Headers::contains(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return iequals(e.first, name); });
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (iequals(e.first, name)) out.push_back(e.second);
  return out;
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Head:
      return "HEAD";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Patch:
      return "PATCH";
    case Method::Delete:
      return "DELETE";
  }
  return "GET";
}

std::string Response::text() const { return text::from_utf8_lossy(body); }

std::string body_excerpt(std::string_view body) {
  // A few bytes more than kept, so that a character cut at the end is not taken for an
  // invalid one.
  return excerpt_of_text(text::from_utf8_lossy(body.substr(0, kExcerptBytes + 3)), body.size());
}

std::string excerpt_of_text(std::string_view start, std::size_t body_size) {
  if (body_size <= kExcerptBytes) return std::string(start);  // the whole body
  return fmt::format("{}… ({} bytes)", text::cut_prefix_bytes(start, kExcerptBytes), body_size);
}

// ---- Client ---------------------------------------------------------------------------------

struct Client::Shared {
  ClientOptions options;
  std::mutex mutex;
  std::vector<CURL*> idle;  // easy handles keep their connections alive between requests

  ~Shared() {
    for (CURL* h : idle) curl_easy_cleanup(h);
  }

  CURL* acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(mutex);
    if (idle.size() < 8) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }
};

Client::Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::expected<Client, std::string> Client::build(ClientOptions options) {
  global_init();
  for (const auto& [name, value] : options.default_headers.entries()) {
    if (name.empty() || !header_safe(name) || !header_safe(value) ||
        name.find(':') != std::string::npos)
      return std::unexpected(fmt::format("invalid header `{}`", name));
  }
  auto shared = std::make_shared<Shared>();
  shared->options = std::move(options);
  CURL* probe = curl_easy_init();
  if (probe == nullptr) return std::unexpected(std::string("curl_easy_init failed"));
  shared->idle.push_back(probe);
  return Client(std::move(shared));
}

const ClientOptions& Client::options() const { return shared_->options; }

Result Client::send(const Request& request) const {
  const ClientOptions& opts = shared_->options;

  // Headers: the client's defaults, then the request's (which replace defaults of the same name).
  Headers merged;
  for (const auto& [name, value] : opts.default_headers.entries())
    if (!request.headers.contains(name)) merged.add(name, value);
  for (const auto& [name, value] : request.headers.entries()) merged.add(name, value);
  std::unique_ptr<curl_slist, SlistDeleter> list;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next != nullptr) {
      (void)list.release();
      list.reset(next);
    }
  };
  for (const auto& [name, value] : merged.entries()) {
    if (name.empty() || !header_safe(name) || !header_safe(value) ||
        name.find(':') != std::string::npos) {
      return std::unexpected(
          Error{.kind = ErrorKind::Other, .message = fmt::format("invalid header `{}`", name)});
    }
    // "Name;" is curl's way of sending a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // Without this curl waits for "100 Continue" before sending larger bodies.
  if (!merged.contains("expect")) append("Expect:");

  CURL* h = shared_->acquire();
  if (h == nullptr)
    return std::unexpected(Error{.kind = ErrorKind::Other, .message = "curl_easy_init failed"});
  struct Releaser {
    Shared* shared;
    CURL* h;
    ~Releaser() { shared->release(h); }
  } releaser{shared_.get(), h};

  Transfer t;
  t.follow_redirects = opts.follow_redirects;
  t.head_timeout = request.head_timeout ? request.head_timeout : opts.head_timeout;
  t.max_body = request.max_body_bytes ? request.max_body_bytes : opts.max_body_bytes;
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, opts.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, opts.max_redirects);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (auto timeout = request.timeout ? request.timeout : opts.timeout)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, timeout->count())));
  if (auto timeout = request.connect_timeout ? request.connect_timeout : opts.connect_timeout)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, timeout->count())));
  if (t.head_timeout) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  switch (request.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      break;
    case Method::Put:
    case Method::Patch:
    case Method::Delete:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
      if (!request.body.empty() || request.method != Method::Delete) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
      }
      break;
  }

  t.started = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    Error error;
    error.curl_code = static_cast<int>(code);
    error.head_received = t.final_head_received();
    error.status = error.head_received ? t.status : 0;
    if (code == CURLE_WRITE_ERROR && t.body_too_large) {
      error.kind = ErrorKind::TooLarge;
      error.message = fmt::format("reply body larger than {} bytes", *t.max_body);
    } else if (code == CURLE_ABORTED_BY_CALLBACK && t.head_timed_out) {
      error.kind = ErrorKind::Timeout;
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - t.started);
      error.message = fmt::format("Operation timed out after {} milliseconds with 0 bytes received",
                                  elapsed.count());
    } else {
      error.kind = kind_of(code);
      error.message =
          errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    }
    return std::unexpected(std::move(error));
  }

  Response response;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.headers = std::move(t.headers);
  response.body = std::move(t.body);
  char* url = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr)
    response.url = url;
  return response;
}

Result Client::get(std::string url, Headers headers) const {
  Request r;
  r.method = Method::Get;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return send(r);
}

Result Client::post(std::string url, std::string body, Headers headers) const {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return send(r);
}

Result Client::post_form(std::string url,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         Headers headers) const {
  if (!headers.contains("content-type"))
    headers.add("content-type", "application/x-www-form-urlencoded");
  return post(std::move(url), encode_form(fields), std::move(headers));
}

}  // namespace kavrel::net
