// What the store_publish sources share among themselves (not part of the module's face).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "net/http.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish::detail {

inline constexpr std::string_view kTarget = "kavrel::store_publish";

// The versions whose texts and screenshots may be changed, under the filter the current API
// documents. Sent as written: brackets and comma unencoded.
inline constexpr std::string_view kEditableVersionsQuery =
    "/appStoreVersions?filter[appVersionState]=PREPARE_FOR_SUBMISSION,READY_FOR_REVIEW";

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
// kMaxAppleScreenshots of each set): valid base64 of a PNG or JPEG image of a pixel size App
// Store Connect takes for the set's display type (check_apple_dimensions). Errors:
// "Invalid base64 for screenshot {n} ({display type}): {}",
// "Screenshot {n} ({display type}) is not a PNG or JPEG image",
// "Screenshot {n} ({display type}) is not an image the App Store takes: {why}".
std::expected<void, std::string> check_screenshot_sets(const PublishListingData& listing);

// Whether App Store Connect takes a PNG or JPEG of this pixel size for `display_type`, either
// way up. App Store Connect fails a wrong-sized image only after its upload, by when the set's
// old screenshots are gone. Display types without a known size list pass. The error says why:
// "1284 x 2778 pixels; APP_IPHONE_67 takes 1320 x 2868, 1290 x 2796 or 1260 x 2736 pixels,
// portrait or landscape (turned)", or "its pixel size could not be read".
std::expected<void, std::string> check_apple_dimensions(std::string_view display_type,
                                                        std::string_view bytes);

// The `data` member of a JSON:API reply when it is an array, else nullptr.
const json::Json* data_list(const json::Json& reply);

// "<status>: <body excerpt>", as refusals are quoted in results.
std::string status_and_body(const net::Response& reply);

// Checks every text field of `listing` against its store's character limits (counted in
// UTF-16 code units, as the listing page counts them). Error:
// "{Field} ({language}) is {n} characters; {store} allows at most {limit}".
std::expected<void, std::string> check_field_limits(const PublishListingData& listing, bool play);

// What one run wrote and did not write, language by language, for the result's message.
class RunReport {
 public:
  void written(const std::string& locale, std::string what);
  void not_written(const std::string& locale, std::string what);
  bool complete() const { return missing_.empty(); }
  // "{locale}: {what}; ..." of what did not reach the store.
  std::string missing() const;
  // "{locale}: {what}, {what}; ..." of what did.
  std::string done() const;

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> written_;
  std::vector<std::string> missing_;
};

}  // namespace kavrel::store_publish::detail
