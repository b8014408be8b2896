// What the store_publish sources share among themselves (not part of the module's face).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/json.h"
#include "net/http.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish::detail {

inline constexpr std::string_view kTarget = "kavrel::store_publish";

// base64url without padding (JWS compact form).
std::string base64url(std::string_view bytes);

// Whether a peer-supplied address may be contacted: https with a host, or http to this
// machine (127.0.0.1, localhost, [::1]: the tests' fake services). Nothing with user info.
bool acceptable_outside_url(std::string_view url);

// One segment of a request path, percent-encoded (letters, digits, "-", ".", "_", "~" stay).
inline std::string segment(std::string_view text) { return net::percent_encode(text); }

// A reply body as a message quotes it: a short excerpt (net::body_excerpt).
inline std::string excerpt(const net::Response& reply) { return net::body_excerpt(reply.body); }

// "Bearer {token}" with JSON content when `json_body`.
net::Headers auth_headers(std::string_view token, bool json_body);

// A client with default settings and the reply cap; `follow_redirects` off for requests whose
// destination must stay the one that was checked.
std::expected<net::Client, std::string> make_client(bool follow_redirects = true);

// Sends and reads the reply; a transfer failure gives the client's text.
std::expected<net::Response, std::string> send(const net::Client& client, net::Method method,
                                               std::string url, net::Headers headers,
                                               std::string body = {});

// The reply parsed as one JSON value, or "Parse error: {}".
std::expected<json::Json, std::string> parse_json(const net::Response& reply);

// The string at `value`[key] when `value` is an object and that member is a string.
const std::string* string_member(const json::Json& value, std::string_view key);

// ES256 / RS256 compact tokens over `claims` with `header`; the key reader's and the signer's
// texts come back in KeyError / SignError.
struct SignFailure {
  bool key = false;  // true: the key could not be read; false: signing failed
  std::string message;
};
enum class Alg { ES256, RS256 };
std::expected<std::string, SignFailure> sign_jwt(Alg alg, const json::Json& header,
                                                 const json::Json& claims, std::string_view pem);

// The App Store Connect address of `path` ("/v1/...").
std::string app_store_url(std::string_view path);

// Whether an App Store Connect app id is usable in a request path: digits only.
bool is_apple_app_id(std::string_view app_id);
std::string invalid_apple_app_id();

// Decodes and checks every image the screenshot upload would send for `listing` (the first
// kMaxAppleScreenshots of each set): valid base64 of a PNG or JPEG image. Errors:
// "Invalid base64 for screenshot {n} ({display type}): {}",
// "Screenshot {n} ({display type}) is not a PNG or JPEG image".
std::expected<void, std::string> check_screenshot_sets(const PublishListingData& listing);

// The `data` member of a JSON:API reply when it is an array, else nullptr.
const json::Json* data_list(const json::Json& reply);

}  // namespace kavrel::store_publish::detail
