/*
 * Builds and sends the authorised HTTP requests of the store runs and turns failures into message
 * text. A caller makes a client once, then gives send that client with the headers from
 * auth_headers. A reply that arrives with a refusing status still comes back as a value, so
 * callers test ok() themselves before they read the body, for example through parse_json and
 * string_member.
 */
#include <string>

#include "json/json.h"
#include "store_publish/internal.h"

namespace kavrel::store_publish::detail {

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve 8 characters, though only 6 are written
  // because no padding is added.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte gives two characters and two give three, with the missing low bits zero:
    // the single byte 0x4D becomes indexes 19 and 16, "TQ".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool acceptable_outside_url(std::string_view url) {
  // Control characters and spaces have no place in an address and could split a request.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  // The host is read by the parser that sends the request: a hand-made split can be told
  // "127.0.0.1\@other-host" is this machine while the transport connects to other-host.
  const auto parts = net::url_parts(url);
  if (!parts || parts->user_info || parts->host.empty()) return false;
  if (parts->scheme == "https") return true;
  if (parts->scheme != "http") return false;
  // Host names ignore case, so "LOCALHOST" passes. The whole host is compared, so plain http to
  // "localhost.example.com" is refused.
  const std::string host = ascii_lower(parts->host);
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

net::Headers auth_headers(std::string_view token, bool json_body) {
  net::Headers headers;
  headers.add("Authorization", "Bearer " + std::string(token));
  if (json_body) headers.add("Content-Type", "application/json");
  return headers;
}

std::expected<net::Client, std::string> make_client(bool follow_redirects) {
  return net::Client::build(
      {.max_body_bytes = kMaxReplyBytes, .follow_redirects = follow_redirects});
}

std::expected<net::Response, std::string> send(const net::Client& client, net::Method method,
                                               std::string url, net::Headers headers,
                                               std::string body) {
  auto reply = client.send(net::Request{.method = method,
                                        .url = std::move(url),
                                        .headers = std::move(headers),
                                        .body = std::move(body)});
  if (!reply) return std::unexpected(std::move(reply.error().message));
  return std::move(*reply);
}

std::expected<json::Json, std::string> parse_json(const net::Response& reply) {
  auto value = json::parse_reply(reply.body);
  if (!value) return std::unexpected("Parse error: " + value.error());
  return std::move(*value);
}

// The pointer refers into `value`, so it is good only while `value` lives unchanged. A null result
// means absent or not a string; an empty string still gives a pointer.
const std::string* string_member(const json::Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace kavrel::store_publish::detail
