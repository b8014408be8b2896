// Publishing listings and screenshots to App Store Connect and Google Play with the user's own
// credentials from the keychain: the records both stores share, the two locale maps, the
// signed tokens, and one publishing run per store.
//
// Every run blocks its thread until its last request is answered (commands run it as a task,
// the command line on its own runtime): one request at a time, listings strictly in order.
// The outside hosts come from net/hosts (KAVREL_HOST_APP_STORE_CONNECT,
// KAVREL_HOST_ANDROID_PUBLISHER, KAVREL_HOST_GOOGLE_OAUTH). Nothing here logs or quotes a
// token, a key or a service account; reply bodies are quoted as short excerpts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/record.h"
#include "net/http.h"

namespace kavrel::store_publish {

// ---- Locales ---------------------------------------------------------------------------------

// The Google Play locale of a content language ("en" -> "en-US", "fil" -> "fil-PH"); any
// other text comes back unchanged (compared byte for byte, no trimming or case folding).
std::string_view to_play_locale(std::string_view language);
// The App Store Connect locale: a region for en, es, pt, fr, de and nl only ("it" -> "it");
// any other text comes back unchanged.
std::string_view to_apple_locale(std::string_view language);

// ---- Records ---------------------------------------------------------------------------------

// One listing in one language, as the caller wants it published. Read from an object (the ten
// texts required, the two image collections optional) or from an array of the values in this
// order (ten to twelve of them).
struct PublishListingData {
  std::string store;  // "apple" or "play"; only the first listing's is looked at
  std::string language;
  std::string app_id;  // App Store Connect app id (digits), or the Android package name
  std::string app_name;
  std::string description;
  std::string subtitle;
  std::string keywords;
  std::string promotional_text;
  std::string whats_new;
  std::string short_description;
  // Google Play phone screenshots: data URLs or bare base64.
  std::vector<std::string> screenshots;
  // App Store screenshots by screenshotDisplayType ("APP_IPHONE_67"), in order.
  std::map<std::string, std::vector<std::string>> screenshot_sets;

  bool operator==(const PublishListingData&) const = default;
};

// The outcome of a run that got to its end: `success` is false when something the user asked
// for did not reach the store (no editable App Store version, a write the store refused), and
// the message says what.
struct PublishResult {
  bool success = false;
  std::string message;

  bool operator==(const PublishResult&) const = default;
};

using Outcome = std::expected<PublishResult, std::string>;

// ---- Images ----------------------------------------------------------------------------------

// The bytes of an image given as a data URL (the base64 after the first comma) or as bare
// base64: the standard alphabet, padding required, nothing else allowed, no stray bits.
std::expected<std::string, std::string> decode_image(std::string_view text);
// "image/png" or "image/jpeg" from the image's first bytes; nullopt for anything else.
std::optional<std::string_view> image_mime_type(std::string_view bytes);
// Whether Google Play takes the image: a JPEG, or a PNG of 8-bit RGB without alpha or
// transparency, at most kMaxPlayImageBytes, each side kMinPlayImageSide to kMaxPlayImageSide
// pixels and the longer at most twice the shorter. The error says what the image is instead
// ("a PNG with an alpha channel", "9000000 bytes, over Google Play's limit of ...",
// "1290 x 2796 pixels; Google Play takes sides of 320 to 3840 pixels, ...").
std::expected<void, std::string> check_play_image(std::string_view bytes);

// ---- Tokens ----------------------------------------------------------------------------------

// The App Store Connect bearer token: ES256 over {iss, iat, exp = iat + 1200,
// aud "appstoreconnect-v1"} with the key id in the header, iat from runtime::default_clock().
// Errors: "Invalid Apple P8 key: {}" (not a P-256 private key in PEM form),
// "Failed to sign Apple JWT: {}".
std::expected<std::string, std::string> generate_apple_jwt(std::string_view issuer_id,
                                                           std::string_view key_id,
                                                           std::string_view p8_key);

// The bearer token of one App Store Connect run. A token lives 20 minutes; bearer() signs a
// new one once the current one is older than kAppleTokenRenewAfter (by runtime's clock), so a
// long run does not end half-way with 401.
inline constexpr std::int64_t kAppleTokenRenewAfterSeconds = 15 * 60;
class AppleToken {
 public:
  // Signs the first token now; the errors of generate_apple_jwt.
  static std::expected<AppleToken, std::string> sign(std::string issuer_id, std::string key_id,
                                                     std::string p8_key);
  // A token that is never renewed (for callers that hold one already).
  explicit AppleToken(std::string fixed);
  AppleToken(AppleToken&&) noexcept;
  AppleToken& operator=(AppleToken&&) noexcept;
  ~AppleToken();

  // The current token, renewed first when it is old; a renewal's signing error.
  std::expected<std::string, std::string> bearer();

 private:
  AppleToken() = default;
  std::string issuer_id_, key_id_, p8_key_;
  std::string token_;
  std::int64_t signed_at_ = 0;
  bool renewable_ = false;
};

// The part of a Google service-account key file that is read.
struct ServiceAccount {
  std::string client_email;
  std::string private_key;
  std::string token_uri;
};

// Error: "Invalid service account JSON: {}" (not JSON, a member missing, repeated or not a
// string, or a token_uri that is neither https nor http to this machine).
std::expected<ServiceAccount, std::string> parse_service_account(std::string_view text);

// The Android Publisher access token: an RS256 assertion {iss, scope, aud = token_uri, iat,
// exp = iat + 3600} exchanged at token_uri (JWT-bearer grant). Errors: "Invalid private key in
// service account: {}" (not an RSA private key in PEM form), "Failed to sign JWT: {}",
// "Token request failed: {}", "Google OAuth2 token error: {}" (the reply's body),
// "Failed to parse token response: {}".
std::expected<std::string, std::string> get_google_access_token(const ServiceAccount& account);

// ---- App Store Connect -----------------------------------------------------------------------

// Writes every listing's app-info localization (name, subtitle), version localization
// (description, keywords, promotional text, what's new) and screenshot sets, with the first
// listing's app id and the Apple credentials of the keychain. Errors end the run (what was
// written before stays written): "No listings to publish", an app id that is not all digits,
// the credential and token errors, a text over its store limit or a screenshot App Store
// Connect would not take for its display type (both checked before any request), and the
// request errors. The name and subtitle go to the app info in an editable state; a
// change refused with 409 (or no such app info) is a note in the message. No editable
// version, a write or a read the store refused, or an image App Store Connect did not finish
// processing, makes `success` false with a message naming per locale what was and was not
// written.
Outcome publish_to_app_store(std::span<const PublishListingData> listings);

// The version-localization step of one listing: whether an editable version was found, and
// what kept the texts from being written, if anything (a refused read or write).
struct VersionStep {
  bool version_found = false;
  std::optional<std::string> refused;  // "<what>: <status>: <body excerpt>"
  // The locale had no version localization and creating one was refused: there is nowhere
  // to put its screenshots.
  bool no_localization = false;
};
std::expected<VersionStep, std::string> update_version_localization(
    const net::Client& client, AppleToken& token, std::string_view app_id,
    const PublishListingData& listing);

// What the screenshot step of one listing did: lines "<locale>: <what was not written>"
// (a read or delete refused, an image not uploaded, not committed, or FAILED at App Store
// Connect), and what went in ("2 screenshots of APP_IPHONE_67").
struct ScreenshotStep {
  std::vector<std::string> refused;
  std::vector<std::string> written;
};

// How long the upload waits for App Store Connect to finish processing the committed images
// (assetDeliveryState COMPLETE or FAILED), and how often it asks.
inline constexpr std::int64_t kDeliveryWaitSeconds = 120;
inline constexpr std::int64_t kDeliveryPollSeconds = 5;

// Replaces the screenshots of each of the listing's display types (at most 10 images a set,
// every image checked, its pixel size too, before any set's old screenshots are deleted). A
// set whose old screenshots could not be listed or removed gets no new ones. After the commits it
// waits (through runtime's sleeper and clock) until each image is processed. Returns what was and
// was not written, or the error that ended the upload.
std::expected<ScreenshotStep, std::string> upload_apple_screenshots(
    const net::Client& client, AppleToken& token, std::string_view app_id,
    const PublishListingData& listing);

// ---- Google Play -----------------------------------------------------------------------------

// Whether `name` is an Android package name: two or more dot-separated segments, each an
// ASCII letter followed by letters, digits or underscores.
bool is_valid_package_name(std::string_view name);

// Publishes every listing's texts and up to 8 phone screenshots (the old ones removed first)
// in one Android Publisher edit, committed at the end; any failure leaves the edit
// uncommitted. The package is the first listing's app_id. Texts over their limits and images
// Google Play would refuse (check_play_image) are errors before anything is sent. A language
// whose old screenshots the store refused to remove keeps them and gets no new ones; the
// edit is still committed and the result has `success` false, naming what was not written.
Outcome publish_to_play_store(std::span<const PublishListingData> listings);

// ---- Limits ----------------------------------------------------------------------------------

// The most bytes of a reply read from App Store Connect, Android Publisher or the token
// endpoint.
inline constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;
// Images per App Store screenshot set, and phone screenshots per Google Play listing.
inline constexpr std::size_t kMaxAppleScreenshots = 10;
inline constexpr std::size_t kMaxPlayScreenshots = 8;
// Google Play's largest screenshot; read as decimal megabytes, the stricter reading.
inline constexpr std::size_t kMaxPlayImageBytes = 8'000'000;
inline constexpr std::uint32_t kMinPlayImageSide = 320;
inline constexpr std::uint32_t kMaxPlayImageSide = 3840;

}  // namespace kavrel::store_publish

template <>
struct kavrel::json::Record<kavrel::store_publish::PublishListingData> {
  using T = kavrel::store_publish::PublishListingData;
  static constexpr std::string_view name = "PublishListingData";
  static constexpr auto fields = std::make_tuple(
      field("store", &T::store), field("language", &T::language), field("app_id", &T::app_id),
      field("app_name", &T::app_name), field("description", &T::description),
      field("subtitle", &T::subtitle), field("keywords", &T::keywords),
      field("promotional_text", &T::promotional_text), field("whats_new", &T::whats_new),
      field("short_description", &T::short_description),
      field("screenshots", &T::screenshots).defaulted(),
      field("screenshot_sets", &T::screenshot_sets).defaulted());
};

template <>
struct kavrel::json::Record<kavrel::store_publish::PublishResult> {
  using T = kavrel::store_publish::PublishResult;
  static constexpr std::string_view name = "PublishResult";
  static constexpr auto fields =
      std::make_tuple(field("success", &T::success), field("message", &T::message));
};

template <>
struct kavrel::json::Record<kavrel::store_publish::ServiceAccount> {
  using T = kavrel::store_publish::ServiceAccount;
  static constexpr std::string_view name = "ServiceAccount";
  static constexpr auto fields =
      std::make_tuple(field("client_email", &T::client_email),
                      field("private_key", &T::private_key), field("token_uri", &T::token_uri));
};
