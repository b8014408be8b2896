// The HTTP transport over libcurl: the module libkavrel_net_curl.so (see net/transport.h).
// Nothing outside this file calls libcurl.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/transport.h"
#include "runtime/cancel.h"
#include "runtime/modules.h"

KAVREL_DEFINE_MODULE();

namespace kavrel::net {

namespace {

// Cuts spaces and tabs at both ends, and CR and LF at the end only. The result points into the
// caller's buffer, so on_header() copies it before curl reuses that memory.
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
  // Both exported functions come through here before their first curl call; later calls return at
  // once.
  static std::once_flag once;
  std::call_once(once, [] {
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// Other 3xx codes, such as 304, count as final replies.
bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one transfer, filled by curl's callbacks.
struct Transfer {
  Headers headers;  // of the reply head being read or last read
  int status = 0;   // of that head
  // Set by the blank line that ends a head, cleared by the next status line.
  bool head_complete = false;
  bool follow_redirects = true;
  std::string body;
  std::optional<std::size_t> max_body;
  bool body_too_large = false;
  std::optional<std::chrono::milliseconds> head_timeout;
  std::chrono::steady_clock::time_point started;
  bool head_timed_out = false;
  // The calling thread's cancellation (empty when its work can't be cancelled).
  const runtime::CancelCheck* cancel = nullptr;
  // Like body_too_large and head_timed_out, this tells send() why a callback stopped the transfer,
  // since curl's own code says only that one did.
  bool cancelled = false;

  // The head of the reply that the caller gets (not an interim 1xx, not a redirect that
  // curl is about to follow).
  bool final_head_received() const {
    // A status below 200 is an interim reply, or 0 when the status line had no readable code.
    if (!head_complete || status < 200) return false;
    // Without a Location header curl has nothing to follow, so such a redirect is the caller's
    // reply. With following on, a 302 with Location gives false here and a 304 gives true.
    if (follow_redirects && is_followed_redirect(status) && headers.contains("location"))
      return false;
    return true;
  }
};

// Gets one header line per call, not null-terminated. Returning anything but n would make curl
// abort the transfer, so lines that can't be used are still accepted.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new reply head (interim 1xx, redirect or the final one) starts.
    t->headers = Headers();
    t->head_complete = false;
    t->status = 0;
    // Bytes left from an earlier reply would count against max_body and stand before the final
    // body.
    t->body.clear();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      int code = 0;
      std::size_t i = sp + 1;
      // "HTTP/1.1 404 Not Found" goes 4, 40, 404 and stops at the space. The bound on code ends an
      // overlong run of digits after the fourth, so the int can't overflow.
      while (i < line.size() && line[i] >= '0' && line[i] <= '9' && code < 1000) {
        code = code * 10 + (line[i] - '0');
        ++i;
      }
      t->status = code;
    }
    return n;
  }
  std::string_view content = trim(line);
  // The line that ends a head is a bare CR LF, which trims to nothing.
  if (content.empty()) {
    t->head_complete = true;
    return n;
  }
  // Splits at the first colon only, so "X: a:b" gives the name X and the value a:b. A line without
  // a colon is skipped.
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
  // Compares with the room left instead of adding, which could overflow. The body never outgrows
  // the limit, so the subtraction can't wrap: with a limit of 100 and 90 bytes held, 10 more fit
  // and 11 end the transfer. The bytes counted are the decoded ones.
  if (t->max_body && n > *t->max_body - t->body.size()) {
    t->body_too_large = true;
    return 0;  // ends the transfer: nothing past the limit is read
  }
  t->body.append(data, n);
  return n;
}

// curl calls this often while data flows and about once a second while it waits.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Checked before the head timeout, so cancellation wins when both apply. curl_easy_perform()
  // runs its callbacks on the calling thread, the one the check was taken from.
  if (t->cancel != nullptr && (*t->cancel)()) {
    t->cancelled = true;
    return 1;  // aborts the transfer
  }
  // The limit covers the whole wait for the final head, redirects included, and stops counting
  // once that head is in. It is noticed only when curl calls, so the abort can come about a second
  // late.
  if (t->head_timeout && !t->final_head_received() &&
      std::chrono::steady_clock::now() - t->started >= *t->head_timeout) {
    t->head_timed_out = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

// Groups curl's codes into the error kinds callers see. send() sorts out the aborts made by its
// own callbacks first; a code not listed here becomes Other.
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

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One client's transfers: easy handles keep their connections alive between requests.
class CurlTransport final : public Transport {
 public:
  // Takes ownership of `first`, which waits in the idle list for the first request.
  explicit CurlTransport(const ClientOptions& options, CURL* first)
      : follow_redirects_(options.follow_redirects),
        max_redirects_(options.max_redirects),
        timeout_(options.timeout),
        connect_timeout_(options.connect_timeout),
        head_timeout_(options.head_timeout),
        max_body_bytes_(options.max_body_bytes),
        idle_{first} {}

  // Frees idle handles only. A handle lent to a send() is not in the list and would come back to a
  // destroyed object, so no send() may still be running.
  ~CurlTransport() override {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  Result send(const Request& request, const Headers& headers) const override;

 private:
  // Lends a handle to one send() at a time, as an easy handle must not be used by two threads at
  // once. The one returned last goes out first; with none idle a new one is made outside the lock,
  // and the result may be null.
  CURL* acquire() const {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* h) const {
    // Clears the options, among them pointers to locals of the send() that is ending, but keeps
    // the handle's open connections for the next request.
    curl_easy_reset(h);
    std::lock_guard lock(mutex_);
    // At most 8 handles stay idle. After a burst of 10 parallel requests, the last two returned
    // are closed along with their connections.
    if (idle_.size() < 8) {
      idle_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

  const bool follow_redirects_;
  const long max_redirects_;
  const std::optional<std::chrono::milliseconds> timeout_;
  const std::optional<std::chrono::milliseconds> connect_timeout_;
  const std::optional<std::chrono::milliseconds> head_timeout_;
  const std::optional<std::size_t> max_body_bytes_;
  // Guards idle_ alone. Both are mutable because send() is const yet borrows and returns handles;
  // the other members are const and need no lock.
  mutable std::mutex mutex_;
  mutable std::vector<CURL*> idle_;
};

// Runs one blocking request: builds the header list, borrows a handle, sets it up from the request
// and the client's defaults, performs the transfer and turns the outcome into a Response or an
// Error. Parallel calls each work on their own handle and Transfer.
Result CurlTransport::send(const Request& request, const Headers& headers) const {
  // curl keeps only a pointer to this list, so it must live until the transfer is over. Declared
  // before the releaser, it is freed after the handle has been reset.
  std::unique_ptr<curl_slist, SlistDeleter> list;
  auto append = [&](const std::string& line) {
    // The returned head is usually the one already held. Ownership is therefore released before
    // reset(), which would otherwise free the list just extended. On failure the result is null
    // and the old list stays owned.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next != nullptr) {
      (void)list.release();
      list.reset(next);
    }
  };
  for (const auto& [name, value] : headers.entries()) {
    // "Name;" is curl's way of sending a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // Without this curl waits for "100 Continue" before sending larger bodies.
  if (!headers.contains("expect")) append("Expect:");

  // Work that is already cancelled ends here, before a handle is taken. The Transfer later keeps a
  // pointer to this check for on_progress().
  const runtime::CancelCheck& cancel = runtime::current_cancel_check();
  if (cancel && cancel())
    return std::unexpected(Error{.kind = ErrorKind::Cancelled, .message = "request cancelled"});

  CURL* h = acquire();
  if (h == nullptr)
    return std::unexpected(Error{.kind = ErrorKind::Other, .message = "curl_easy_init failed"});
  // Gives the handle back on every way out of the function, errors included.
  struct Releaser {
    const CurlTransport* transport;
    CURL* h;
    ~Releaser() { transport->release(h); }
  } releaser{this, h};

  Transfer t;
  t.follow_redirects = follow_redirects_;
  // A limit set on the request wins over the client's; the same goes for the body size and the two
  // timeouts below.
  t.head_timeout = request.head_timeout ? request.head_timeout : head_timeout_;
  t.max_body = request.max_body_bytes ? request.max_body_bytes : max_body_bytes_;
  if (cancel) t.cancel = &cancel;
  char errbuf[CURL_ERROR_SIZE];
  // curl may fail without writing a text, and the empty string then selects curl_easy_strerror()
  // below.
  errbuf[0] = '\0';

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Keeps curl from using signals for its timeouts, which is unsafe in a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Any other scheme, in the address or in a redirect, fails with CURLE_UNSUPPORTED_PROTOCOL,
  // which kind_of() reports as BadUrl.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow_redirects_ ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects_);
  // Tries HTTP/2 on https only; plain http stays with HTTP/1.1.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // To curl 0 doesn't mean "at once" but no limit, or its default for connecting, so a timeout of
  // 0 ms is raised to 1 ms.
  if (auto timeout = request.timeout ? request.timeout : timeout_)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, timeout->count())));
  if (auto timeout = request.connect_timeout ? request.connect_timeout : connect_timeout_)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, timeout->count())));
  // curl leaves the progress callback off unless NOPROGRESS is 0; it is turned on only when there
  // is something to check.
  if (t.head_timeout || t.cancel != nullptr) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  switch (request.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      // Makes the request a HEAD and keeps curl from waiting for a body that never comes.
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // curl doesn't copy these bytes, so request.body must stay unchanged until the transfer
      // ends. The explicit size lets the body hold zero bytes.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      break;
    case Method::Put:
    case Method::Patch:
    case Method::Delete:
      // curl copies this string, so the temporary may go away at once.
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
      // PUT and PATCH send a body even when it is empty, with a length of 0; DELETE sends one only
      // when there is something in it. POSTFIELDS alone would make a POST, but the custom method
      // name replaces that.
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
    // Lets fetch() tell a body that broke off from no reply at all. Without the final head the
    // status stays 0, so the status of a followed redirect is not passed on.
    error.head_received = t.final_head_received();
    error.status = error.head_received ? t.status : 0;
    // Both curl's code and the callback's flag must match, so that a failure of another origin
    // keeps curl's own text.
    if (code == CURLE_WRITE_ERROR && t.body_too_large) {
      error.kind = ErrorKind::TooLarge;
      error.message = fmt::format("reply body larger than {} bytes", *t.max_body);
    } else if (code == CURLE_ABORTED_BY_CALLBACK && t.cancelled) {
      error.kind = ErrorKind::Cancelled;
      error.message = "request cancelled";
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
  // Only the last head's headers are left, as on_header() starts afresh with each reply.
  response.headers = std::move(t.headers);
  response.body = std::move(t.body);
  // The address after any redirects. The string belongs to the handle, so it is copied before the
  // releaser resets it.
  char* url = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr)
    response.url = url;
  return response;
}

}  // namespace

}  // namespace kavrel::net

// C linkage keeps the symbol name plain, so the module's entry can be found by name. Making the
// first handle here reports a curl that can't start as an error now, not at the first request.
extern "C" std::expected<std::unique_ptr<kavrel::net::Transport>, std::string>
kavrel_net_make_transport(const kavrel::net::ClientOptions& options) {
  kavrel::net::global_init();
  CURL* first = curl_easy_init();
  if (first == nullptr) return std::unexpected(std::string("curl_easy_init failed"));
  return std::make_unique<kavrel::net::CurlTransport>(options, first);
}

// Only parses the address; nothing is sent. A part that is missing comes back as an empty string,
// and a parse failure as curl's text.
extern "C" std::expected<kavrel::net::UrlParts, std::string> kavrel_net_url_parts(
    std::string_view url) {
  kavrel::net::global_init();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return std::unexpected(std::string("curl_url failed"));
  // The flags CURLOPT_URL parses with, less the scheme guess: an address must name its scheme.
  const std::string text(url);
  CURLUcode code =
      curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(code)));
  // curl allocates each part it returns, so the text is copied and then freed with curl_free().
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || value == nullptr)
      return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  kavrel::net::UrlParts parts;
  parts.scheme = part(CURLUPART_SCHEME).value_or("");
  // "HTTPS" becomes "https", so callers can compare the scheme directly, whatever the locale.
  for (char& c : parts.scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  parts.host = part(CURLUPART_HOST).value_or("");
  // Tests for presence, not content: a part that curl reports counts even when its text is empty.
  parts.user_info = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value() ||
                    part(CURLUPART_OPTIONS).has_value();
  return parts;
}
