/*
 * Keeps header lists, builds clients and hands their requests to a transport that is loaded at run
 * time. Client::build checks the default headers, opens the transport module and puts options and
 * transport into one shared block, which copies of the Client point to as well. The get, post and
 * post_form helpers fill a Request and end in send, which merges and checks the headers before the
 * transport sees them. The transfer, its limits and its redirects are left to the transport.
 */
#include "net/http.h"

#include <fmt/format.h>

#include <algorithm>

#include "net/transport.h"
#include "runtime/modules.h"
#include "text/text.h"

namespace kavrel::net {

namespace {

// Folds only the letters A to Z by adding 32, so 'R' (82) meets 'r' (114). Other bytes must match
// exactly, and the locale plays no part.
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

// A CR or LF would end the header line early and turn the rest of the text into another line; a
// NUL would end it as a C string. Empty text passes, so callers test for an empty name themselves.
bool header_safe(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The transport module's entry, opened once per process (also when that failed: the reason
// then stays the answer).
std::expected<decltype(kavrel_net_make_transport)*, std::string> transport_factory() {
  // The language runs this initialisation once even when several threads arrive together; the
  // others wait for it. Later calls copy the stored pointer or error text.
  static const auto factory = runtime::open_module_entry<decltype(kavrel_net_make_transport)>(
      kTransportModule, kTransportEntry);
  return factory;
}

// Opens a second entry of the same module and keeps its own outcome, so an address can be parsed
// before any Client was built.
std::expected<decltype(kavrel_net_url_parts)*, std::string> url_parser() {
  static const auto parser =
      runtime::open_module_entry<decltype(kavrel_net_url_parts)>(kTransportModule, kUrlPartsEntry);
  return parser;
}

}  // namespace

std::expected<UrlParts, std::string> url_parts(std::string_view url) {
  auto parser = url_parser();
  // A module that can't be opened and an address the parser refuses both come back as plain text
  // in the same error type.
  if (!parser) return std::unexpected(parser.error());
  return (*parser)(url);
}

// ---- Headers --------------------------------------------------------------------------------

Headers::Headers(std::initializer_list<Entry> entries) : entries_(entries) {}

void Headers::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
  // Has to run before `name` is moved from on the next line. The new header goes to the end: with
  // a, b in the list, setting a leaves b, a.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return iequals(e.first, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const {
  // Hands out a copy, and an absent header (nullopt) stays distinct from one with an empty value.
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
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new Method lacks a case.
  return "GET";
}

std::string Response::text() const { return text::from_utf8_lossy(body); }

// Converts at most 303 bytes however long the body is, and passes the full size on for the suffix.
// A four-byte character that starts at index 299 ends at index 302, so it is still whole when the
// text is cut to 300.
std::string body_excerpt(std::string_view body) {
  // A few bytes more than kept, so that a character cut at the end is not taken for an
  // invalid one.
  return excerpt_of_text(text::from_utf8_lossy(body.substr(0, kExcerptBytes + 3)), body.size());
}

std::string excerpt_of_text(std::string_view start, std::size_t body_size) {
  // The size of the original body decides, not the length of `start`: 300 bytes are returned
  // uncut, while 301 are cut and get "… (301 bytes)".
  if (body_size <= kExcerptBytes) return std::string(start);  // the whole body
  return fmt::format("{}… ({} bytes)", text::cut_prefix_bytes(start, kExcerptBytes), body_size);
}

// ---- Client ---------------------------------------------------------------------------------

struct Client::Shared {
  // Kept after the transport is made because send reads the default headers from here for each
  // request.
  ClientOptions options;
  std::unique_ptr<Transport> transport;
};

Client::Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::expected<Client, std::string> Client::build(ClientOptions options) {
  // Checked before the module is opened, so a bad default header fails the build without loading
  // the network libraries.
  for (const auto& [name, value] : options.default_headers.entries()) {
    if (name.empty() || !header_safe(name) || !header_safe(value) ||
        name.find(':') != std::string::npos)
      return std::unexpected(fmt::format("invalid header `{}`", name));
  }
  const auto factory = transport_factory();
  if (!factory) return std::unexpected("cannot load the network module: " + factory.error());
  // The transport reads the options here, before they are moved into the shared block below; the
  // other order would hand it moved-from options.
  auto transport = (*factory)(options);
  if (!transport) return std::unexpected(std::move(transport.error()));
  auto shared = std::make_shared<Shared>();
  shared->options = std::move(options);
  shared->transport = std::move(*transport);
  return Client(std::move(shared));
}

const ClientOptions& Client::options() const { return shared_->options; }

Result Client::send(const Request& request) const {
  // Headers: the client's defaults, then the request's (which replace defaults of the same name).
  Headers merged;
  // One request header suppresses all defaults of its name, whatever the case. With defaults
  // user-agent and cookie and a request that sets Cookie, the default user-agent goes first, then
  // the request's Cookie.
  for (const auto& [name, value] : shared_->options.default_headers.entries())
    if (!request.headers.contains(name)) merged.add(name, value);
  for (const auto& [name, value] : request.headers.entries()) merged.add(name, value);
  // The defaults passed this check in build, but the request's headers are first seen here. The
  // transport counts on checked names and values, so one bad header ends the call before anything
  // is sent.
  for (const auto& [name, value] : merged.entries()) {
    if (name.empty() || !header_safe(name) || !header_safe(value) ||
        name.find(':') != std::string::npos) {
      return std::unexpected(
          Error{.kind = ErrorKind::Other, .message = fmt::format("invalid header `{}`", name)});
    }
  }
  // `request` still carries its own unmerged headers; `merged` is the list to send.
  return shared_->transport->send(request, merged);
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
  // A content-type from the caller stays, in whatever case it is written; the body is form-encoded
  // either way.
  if (!headers.contains("content-type"))
    headers.add("content-type", "application/x-www-form-urlencoded");
  return post(std::move(url), encode_form(fields), std::move(headers));
}

}  // namespace kavrel::net
