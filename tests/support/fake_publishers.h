// Loopback fakes of the two publishing APIs that hold what the real ones hold, so that a
// request the real store would refuse fails the test too:
//
//   FakeGooglePlayPublisher  the OAuth token endpoint (POST /token: a JWT-bearer assertion for
//     this endpoint with the androidpublisher scope, living at most an hour and current by
//     runtime's default clock) and Android Publisher v3: edits with a draft of every listing,
//     applied to the live listing only on :commit; uploads need ?uploadType=media, a
//     Content-Type that matches the bytes, and a JPEG or an 8-bit RGB PNG without alpha of at
//     most 8,000,000 bytes, each side 320 to 3840 pixels and the longer at most twice the
//     shorter; texts within Google's limits; an access token it issued and that has not
//     expired on every request.
//   FakeAppStoreConnect      the /v1 JSON:API resources one app's listing publish uses, with
//     documents checked for their type, id and relationships; an ES256 token whose exp is
//     at most 20 minutes after iat and not passed (by runtime's default clock); the version
//     filter the current API documents; screenshots reserved, uploaded part by part to
//     /upload/{id}/{part} (without the token, with the operation's headers, each part its
//     exact length), committed with the MD5 of the whole file, then processed: their
//     assetDeliveryState goes UPLOAD_COMPLETE -> COMPLETE after `polls_to_complete` reads,
//     or FAILED (IMAGE_INCORRECT_DIMENSIONS) for an image whose pixel size Apple does not
//     take for its set's display type (the iPhone 5.5" to 6.9" and the 12.9" iPad types,
//     either way up) and for images the test marks.
//
// Both record every request (server().requests()). To make a route refuse, add a route on
// server(): routes added later win.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_http_server.h"

namespace kavrel::test {

class FakeGooglePlayPublisher {
 public:
  // Access tokens are this followed by a number; each lives kAccessTokenSeconds by runtime's
  // default clock.
  static constexpr std::string_view kAccessToken = "ya29.fake-publisher";
  static constexpr std::int64_t kAccessTokenSeconds = 3599;
  static constexpr std::size_t kMaxImageBytes = 8'000'000;

  FakeGooglePlayPublisher();

  FakeHttpServer& server() { return http_; }
  std::string base_url() const { return http_.base_url(); }
  // The token endpoint, for a service-account key's token_uri.
  std::string token_uri() const { return http_.base_url() + "/token"; }

  // What the live store shows, as committed edits left it.
  struct Listing {
    nlohmann::json texts = nlohmann::json::object();
    std::vector<std::string> phone_screenshots;  // content types, in order
  };
  Listing live(const std::string& locale) const;
  void set_live(const std::string& locale, Listing listing);
  std::size_t commits() const;

 private:
  struct Edit {
    std::map<std::string, Listing> listings;
  };
  Reply handle(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, Listing> live_;
  std::map<std::string, Edit> edits_;
  int next_edit_ = 0;
  std::size_t commits_ = 0;
  std::map<std::string, std::int64_t> access_tokens_;  // token -> expiry (s since the epoch)
  int tokens_issued_ = 0;
  FakeHttpServer http_;
};

class FakeAppStoreConnect {
 public:
  FakeAppStoreConnect();

  FakeHttpServer& server() { return http_; }
  std::string base_url() const { return http_.base_url(); }

  // The app (id "123" unless changed before the run) and its resources. Defaults: two app
  // infos, the live one first (READY_FOR_DISTRIBUTION) then "info-edit"
  // (PREPARE_FOR_SUBMISSION) with an en-US localization; one editable version "ver-1" with
  // en-US and de-DE localizations and no screenshot sets.
  std::string app_id = "123";
  nlohmann::json app_infos;
  // Reads of a screenshot before it is COMPLETE (after its commit).
  int polls_to_complete = 1;
  // The part size App Store Connect picks for uploads: a larger file is reserved with one
  // upload operation (its own address, offset and length) per part.
  std::size_t upload_part_bytes = 5 * 1024 * 1024;

  // Adds an existing screenshot set with `count` processed screenshots to a version
  // localization; returns the set's id.
  std::string add_set(const std::string& localization_id, const std::string& display_type,
                      int count);
  // Images whose upload App Store Connect will reject after processing (by reservation
  // number from 1), with that error description.
  void fail_image(int reservation, std::string description);

  // The ids of the screenshots in a set, in order, and the state of each.
  std::vector<std::string> screenshots_in(const std::string& set_id) const;
  std::string state_of(const std::string& screenshot_id) const;
  // Every token seen on API requests (distinct, in order of first use).
  std::vector<std::string> tokens() const;
  // The set of `display_type` under a version localization, or "".
  std::string set_of(const std::string& localization_id, const std::string& display_type) const;
  // Texts written to a version localization / app-info localization, by locale.
  nlohmann::json version_localization(const std::string& locale) const;
  nlohmann::json info_localization(const std::string& locale) const;

 private:
  struct Shot {
    std::string set;
    std::size_t size = 0;
    std::string bytes;  // as committed
    std::string content_type;
    std::vector<std::pair<std::size_t, std::size_t>> parts;  // offset, length
    std::vector<std::optional<std::string>> received;        // per part
    bool uploaded = false;
    std::string state = "AWAITING_UPLOAD";
    int reads = 0;
    std::string fail;  // error description when it is to fail
  };
  Reply handle(const RecordedRequest& request);
  std::optional<Reply> refuse_token(const RecordedRequest& request);
  nlohmann::json shot_json(const std::string& id, const Shot& shot) const;

  mutable std::mutex mutex_;
  nlohmann::json info_localizations_ = nlohmann::json::array();
  nlohmann::json version_localizations_ = nlohmann::json::array();
  std::map<std::string, nlohmann::json> sets_;  // id -> {localization, type, shots: [...]}
  std::map<std::string, Shot> shots_;
  std::map<int, std::string> failing_;
  std::vector<std::string> tokens_;
  int next_id_ = 0;
  int reservations_ = 0;
  FakeHttpServer http_;
};

}  // namespace kavrel::test
