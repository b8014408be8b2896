// App Store Connect publishing against a loopback fake that records every request: the
// request sequences, the documents, the token on every API request (verified with the public
// half of a key made here) and never on upload addresses, and the results: refused writes
// reported as failures, the 409 note, no editable version.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "json/json.h"
#include "logging/capture.h"
#include "platform/keychain.h"
#include "publish_support.h"
#include "store_credentials/store_credentials.h"
#include "store_publish/internal.h"
#include "store_publish/store_publish.h"
#include "support/fake_http_server.h"
#include "support/isolated_keychain.h"
#include "support/scoped_env.h"

namespace kavrel::store_publish {
namespace {

using json::Json;
using test::FakeHttpServer;
using test::RecordedRequest;
using test::Reply;
using testing::TestKey;

constexpr std::string_view kVersionsQuery =
    "filter[appVersionState]=PREPARE_FOR_SUBMISSION,READY_FOR_REVIEW";
constexpr std::string_view kNoVersion =
    "No version in \"Prepare for Submission\" found. To publish, go to App Store Connect \u2192 "
    "your app \u2192 click \"+ Version or Platform\" to create a new version, then try again.";
constexpr std::string_view kNote =
    ". Note: App name & subtitle were not updated \u2014 these can only be changed on a new "
    "version.";

PublishListingData listing(std::string language, std::string app_id = "123") {
  PublishListingData l = testing::apple_listing(std::move(language), std::move(app_id));
  l.short_description = "unused";
  return l;
}

Json body_of(const RecordedRequest& r) {
  auto parsed = json::parse(r.body);
  return parsed ? *parsed : Json();
}

class AppStorePublish : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_secret_service()) GTEST_SKIP() << "no session bus (run under scripts/test)";
    keychain.plant(store_credentials::kKeychainService, "apple-issuer-id", "issuer-7");
    keychain.plant(store_credentials::kKeychainService, "apple-key-id", "KEYID");
    keychain.plant(store_credentials::kKeychainService, "apple-p8-key", key.pem);

    server.on("GET", "/v1/apps/123/appInfos",
              Reply::json(
                  R"({"data":[{"id":"info-edit","attributes":{"state":"PREPARE_FOR_SUBMISSION"}},)"
                  R"({"id":"info-live","attributes":{"state":"READY_FOR_DISTRIBUTION"}}]})"));
    server.on("GET", "/v1/appInfos/info-edit/appInfoLocalizations",
              Reply::json(R"({"data":[{"id":"ail-en","attributes":{"locale":"en-US"}},)"
                          R"({"id":"ail-fr","attributes":{"locale":"fr-FR"}}]})"));
    server.on_prefix("PATCH", "/v1/appInfoLocalizations/", Reply::json("{}"));
    server.on("POST", "/v1/appInfoLocalizations", Reply::json("{}", 201));
    server.on("GET", "/v1/apps/123/appStoreVersions",
              Reply::json(R"({"data":[{"id":"ver-1"},{"id":"ver-0"}]})"));
    server.on("GET", "/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
              Reply::json(R"({"data":[{"id":"vl-en","attributes":{"locale":"en-US"}},)"
                          R"({"id":"vl-de","attributes":{"locale":"de-DE"}},)"
                          R"({"id":"vl-pt","attributes":{"locale":"pt-BR"}}]})"));
    server.on_prefix("PATCH", "/v1/appStoreVersionLocalizations/", Reply::json("{}"));
    server.on("POST", "/v1/appStoreVersionLocalizations", Reply::json("{}", 201));
    server.on_regex("GET", "/v1/appStoreVersionLocalizations/[^/]+/appScreenshotSets",
                    Reply::json(R"({"data":[]})"));
    server.on("POST", "/v1/appScreenshotSets", Reply::json(R"({"data":{"id":"set-new"}})", 201));
    server.on_regex("GET", "/v1/appScreenshotSets/[^/]+/appScreenshots",
                    Reply::json(R"({"data":[]})"));
    server.on_prefix("DELETE", "/v1/appScreenshots/", Reply::with_status(204));
    server.on_handler("POST", "/v1/appScreenshots", [this](const RecordedRequest& r) {
      const int n = ++reservations;
      const std::size_t size = body_of(r)["data"]["attributes"]["fileSize"].get<std::size_t>();
      Json ops =
          operations
              ? operations(size, n)
              : Json::array(
                    {{{"method", "PUT"},
                      {"url", server.base_url() + "/upload/shot-" + std::to_string(n)},
                      {"offset", 0},
                      {"length", size},
                      {"requestHeaders", {{{"name", "Content-Type"}, {"value", "image/png"}}}}}});
      Json reply = {
          {"data",
           {{"id", "shot-" + std::to_string(n)}, {"attributes", {{"uploadOperations", ops}}}}}};
      if (with_checksum)
        reply["data"]["attributes"]["sourceFileChecksum"] = "sum-" + std::to_string(n);
      return Reply::json(reply.dump(), 201);
    });
    server.on_prefix("*", "/upload/", Reply::with_status(200));
    server.on_prefix("PATCH", "/v1/appScreenshots/", Reply::json("{}"));
    server.on_prefix(
        "GET", "/v1/appScreenshots/",
        Reply::json(R"({"data":{"attributes":{"assetDeliveryState":{"state":"COMPLETE"}}}})"));
  }

  std::vector<RecordedRequest> api_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.path.starts_with("/v1/")) out.push_back(r);
    return out;
  }
  std::vector<RecordedRequest> matching(std::string_view method, std::string_view prefix) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.method == method && r.path.starts_with(prefix)) out.push_back(r);
    return out;
  }
  // "METHOD path" of every request, in order.
  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  bool read_keychain() const {
    for (auto& call : keychain.calls())
      if (call.op == "get") return true;
    return false;
  }

  TestKey key{TestKey::Type::P256};
  FakeHttpServer server;
  test::NoProxyEnv no_proxy;
  test::ScopedEnv host{"KAVREL_HOST_APP_STORE_CONNECT", server.base_url()};
  test::IsolatedKeychain keychain;
  platform::ScopedDefaultKeychain use_keychain{keychain};
  logging::CaptureGuard logs;
  std::atomic<int> reservations{0};
  bool with_checksum = true;
  // The upload operations a reservation answers with (size of the image, reservation number).
  std::function<Json(std::size_t, int)> operations;
};

TEST_F(AppStorePublish, TwoLanguagesGoOutWithOneVerifiedTokenAndTheDocumentsAsWritten) {
  const std::vector<PublishListingData> listings = {listing("en"), listing("de", "999")};
  auto result = publish_to_app_store(listings);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (PublishResult{true, "Published to App Store: EN, DE"}));

  EXPECT_EQ(sequence(), (std::vector<std::string>{
                            "GET /v1/apps/123/appInfos",
                            "GET /v1/appInfos/info-edit/appInfoLocalizations",
                            "PATCH /v1/appInfoLocalizations/ail-en",
                            "GET /v1/apps/123/appStoreVersions",
                            "GET /v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
                            "PATCH /v1/appStoreVersionLocalizations/vl-en",
                            "POST /v1/appInfoLocalizations",
                            "GET /v1/apps/123/appStoreVersions",
                            "GET /v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
                            "PATCH /v1/appStoreVersionLocalizations/vl-de",
                        }));

  // One token on every request, signed by the stored key.
  const auto requests = api_requests();
  const std::string auth = requests.front().header("Authorization").value_or("");
  ASSERT_TRUE(auth.starts_with("Bearer "));
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization"), auth) << r.path;
  auto jwt = testing::decode_jwt(std::string_view(auth).substr(7), key, true);
  ASSERT_TRUE(jwt);
  EXPECT_TRUE(jwt->signature_valid);
  EXPECT_EQ(jwt->header["kid"], "KEYID");
  EXPECT_EQ(jwt->claims["iss"], "issuer-7");
  EXPECT_EQ(jwt->claims["aud"], "appstoreconnect-v1");
  EXPECT_EQ(jwt->claims["exp"].get<std::int64_t>() - jwt->claims["iat"].get<std::int64_t>(), 1200);

  // The version filter goes out exactly as written.
  for (const auto& r : server.requests_to("/v1/apps/123/appStoreVersions"))
    EXPECT_EQ(r.query, kVersionsQuery);

  const auto patch = server.requests_to("/v1/appInfoLocalizations/ail-en").at(0);
  EXPECT_EQ(patch.header("Content-Type"), "application/json");
  EXPECT_EQ(body_of(patch), Json::parse(R"({"data":{"id":"ail-en","type":"appInfoLocalizations",
      "attributes":{"name":"Name en","subtitle":"Subtitle en"}}})"));
  EXPECT_EQ(body_of(server.requests_to("/v1/appInfoLocalizations").at(0)),
            Json::parse(R"({"data":{"type":"appInfoLocalizations",
      "attributes":{"locale":"de-DE","name":"Name de","subtitle":"Subtitle de"},
      "relationships":{"appInfo":{"data":{"type":"appInfos","id":"info-edit"}}}}})"));
  EXPECT_EQ(body_of(server.requests_to("/v1/appStoreVersionLocalizations/vl-de").at(0)),
            Json::parse(R"({"data":{"id":"vl-de","type":"appStoreVersionLocalizations",
      "attributes":{"description":"Description de","keywords":"kw,de",
                    "promotionalText":"Promo de","whatsNew":"New de"}}})"));
  EXPECT_TRUE(logs.find("App Store listings published successfully"));
}

TEST_F(AppStorePublish, AVersionLocalizationIsCreatedWhenTheLocaleHasNone) {
  auto result = publish_to_app_store(std::vector{listing("fr")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success);
  EXPECT_EQ(body_of(server.requests_to("/v1/appStoreVersionLocalizations").at(0)),
            Json::parse(R"({"data":{"type":"appStoreVersionLocalizations",
      "attributes":{"locale":"fr-FR","description":"Description fr","keywords":"kw,fr",
                    "promotionalText":"Promo fr","whatsNew":"New fr"},
      "relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver-1"}}}}})"));
}

TEST_F(AppStorePublish, PortugueseUsesPtBr) {
  auto result = publish_to_app_store(std::vector{listing("pt")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "Published to App Store: PT");
  EXPECT_EQ(
      body_of(server.requests_to("/v1/appInfoLocalizations").at(0))["data"]["attributes"]["locale"],
      "pt-BR");
  EXPECT_EQ(server.request_count("/v1/appStoreVersionLocalizations/vl-pt"), 1u);
}

TEST_F(AppStorePublish, ANameLockIsANoteAndTheRestStillGoesOut) {
  server.on("PATCH", "/v1/appInfoLocalizations/ail-en", Reply::json(R"({"errors":[]})", 409));
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {testing::data_url(testing::iphone67_png(40))};
  auto result = publish_to_app_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (PublishResult{true, "Published to App Store: EN" + std::string(kNote)}));
  EXPECT_EQ(server.request_count("/v1/appStoreVersionLocalizations/vl-en"), 1u);
  EXPECT_EQ(matching("PATCH", "/v1/appScreenshots/").size(), 1u);
  auto warning = logs.find(
      "App info localization locked (app not in PREPARE_FOR_SUBMISSION), skipping name/subtitle "
      "update");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->field("locale"), "en-US");
}

TEST_F(AppStorePublish, ARefusedVersionWriteIsReportedAsAFailureNamingTheLocale) {
  server.on("PATCH", "/v1/appStoreVersionLocalizations/vl-de",
            Reply::json(R"({"errors":[{"detail":"keywords too long"}]})", 422));
  auto result = publish_to_app_store(std::vector{listing("en"), listing("de")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_NE(result->message.find("de-DE: description, keywords, promotional text and what's new "
                                 "not written (422 Unprocessable Entity: "),
            std::string::npos)
      << result->message;
  EXPECT_NE(result->message.find("keywords too long"), std::string::npos);
  // What was not written names only de-DE; what was, both.
  const std::string missing = result->message.substr(0, result->message.find(". Written: "));
  EXPECT_EQ(missing.find("en-US"), std::string::npos) << result->message;
  EXPECT_TRUE(result->message.ends_with(
      ". Written: en-US: name and subtitle, description, keywords, promotional text and what's "
      "new; de-DE: name and subtitle"))
      << result->message;
  EXPECT_TRUE(logs.find(
      R"(Version localization update failed: {"errors":[{"detail":"keywords too long"}]})"));
  EXPECT_FALSE(logs.find("App Store listings published successfully"));
}

TEST_F(AppStorePublish, NoEditableVersionMeansNothingWasPublished) {
  server.on("GET", "/v1/apps/123/appStoreVersions", Reply::json(R"({"data":[]})"));
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {testing::data_url(testing::iphone67_png(40))};
  auto result = publish_to_app_store(std::vector{l, listing("de")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (PublishResult{false, std::string(kNoVersion)}));
  EXPECT_TRUE(
      logs.find("No editable app store version found, skipping version localization update"));
  // The screenshots were still handed over; the upload found no version either.
  EXPECT_TRUE(logs.find("No editable version found, skipping screenshot upload"));
  EXPECT_EQ(server.request_count("/v1/apps/123/appStoreVersions"), 3u);
  auto warning = logs.find("No editable app version found \u2014 nothing was published");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->field("app_id"), "123");
}

TEST_F(AppStorePublish, AFailureOnTheSecondOfThreeListingsEndsTheRun) {
  server.on("PATCH", "/v1/appInfoLocalizations/ail-fr", Reply::text("server fell over", 500));
  server.on("GET", "/v1/appInfos/info-edit/appInfoLocalizations",
            Reply::json(R"({"data":[{"id":"ail-en","attributes":{"locale":"en-US"}},)"
                        R"({"id":"ail-fr","attributes":{"locale":"fr-FR"}},)"
                        R"({"id":"ail-de","attributes":{"locale":"de-DE"}}]})"));
  auto result = publish_to_app_store(std::vector{listing("en"), listing("fr"), listing("de")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "App Store localization update failed for fr-FR: server fell over");
  EXPECT_EQ(server.request_count("/v1/appStoreVersionLocalizations/vl-en"), 1u);
  EXPECT_EQ(server.request_count("/v1/appInfoLocalizations/ail-de"), 0u);
}

TEST_F(AppStorePublish, RunErrorsBeforeAndAtTheStart) {
  struct Case {
    std::function<void()> arrange;
    std::vector<PublishListingData> listings;
    std::string error_start;
    bool reads_keychain;
  };
  const Case cases[] = {
      {[] {}, {}, "No listings to publish", false},
      {[] {}, {listing("en", "12a")}, "Invalid App Store app id", false},
      {[] {}, {listing("en", "../apps")}, "Invalid App Store app id", false},
      {[this] { server.on("GET", "/v1/apps/123/appInfos", Reply::json(R"({"data":[]})")); },
       {listing("en")},
       "No app info found for this app",
       true},
      {[this] { server.on("GET", "/v1/apps/123/appInfos", Reply::text("denied", 403)); },
       {listing("en")},
       "App Store Connect error: denied",
       true},
      {[this] { server.on("GET", "/v1/apps/123/appInfos", Reply::text("<html>")); },
       {listing("en")},
       "Parse error: ",
       true},
      {[this] { keychain.plant(store_credentials::kKeychainService, "apple-p8-key", "not a key"); },
       {listing("en")},
       "Invalid Apple P8 key: ",
       true},
  };
  for (const Case& c : cases) {
    server.clear_requests();
    keychain.clear_calls();
    c.arrange();
    auto result = publish_to_app_store(c.listings);
    ASSERT_FALSE(result) << c.error_start;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    EXPECT_EQ(read_keychain(), c.reads_keychain) << c.error_start;
    if (!c.reads_keychain || c.error_start.starts_with("Invalid Apple")) {
      EXPECT_EQ(server.request_count(), 0u) << c.error_start;
    }
  }
}

// ---- Screenshots -----------------------------------------------------------------------------

TEST_F(AppStorePublish, TwelveImagesGiveTenReservationsUploadedWithoutTheToken) {
  auto l = listing("en");
  for (int i = 0; i < 12; ++i)
    l.screenshot_sets["APP_IPHONE_67"].push_back(
        testing::data_url(testing::iphone67_png(40 + static_cast<std::size_t>(i))));
  l.screenshot_sets["APP_IPAD_PRO_129"] = {};  // nothing to do for an empty list
  auto result = publish_to_app_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success) << result->message;

  const auto sets = matching("POST", "/v1/appScreenshotSets");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(body_of(sets[0]), Json::parse(R"({"data":{"type":"appScreenshotSets",
      "attributes":{"screenshotDisplayType":"APP_IPHONE_67"},
      "relationships":{"appStoreVersionLocalization":{"data":{
          "type":"appStoreVersionLocalizations","id":"vl-en"}}}}})"));

  const auto reserves = server.requests_to("/v1/appScreenshots");
  ASSERT_EQ(reserves.size(), 10u);
  for (std::size_t i = 0; i < reserves.size(); ++i) {
    const Json body = body_of(reserves[i]);
    EXPECT_EQ(body["data"]["attributes"]["fileName"],
              "screenshot-" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(body["data"]["attributes"]["fileSize"], 40 + i);
    EXPECT_EQ(body["data"]["relationships"]["appScreenshotSet"]["data"]["id"], "set-new");
  }
  const auto uploads = matching("PUT", "/upload/");
  ASSERT_EQ(uploads.size(), 10u);
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    EXPECT_EQ(uploads[i].body, testing::iphone67_png(40 + i));
    EXPECT_FALSE(uploads[i].header("Authorization")) << "the token stays with the API";
    EXPECT_EQ(uploads[i].header("Content-Type"), "image/png");
  }
  const auto commits = matching("PATCH", "/v1/appScreenshots/");
  ASSERT_EQ(commits.size(), 10u);
  // The checksum is the file's MD5, whatever the reservation said.
  EXPECT_EQ(body_of(commits[0]),
            Json({{"data",
                   {{"type", "appScreenshots"},
                    {"id", "shot-1"},
                    {"attributes",
                     {{"uploaded", true},
                      {"sourceFileChecksum", testing::md5_hex(testing::iphone67_png(40))}}}}}}));
  auto logged = logs.find("Uploaded App Store screenshot");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->field("display_type"), "APP_IPHONE_67");
  EXPECT_EQ(logged->field("idx"), "1");
}

TEST_F(AppStorePublish, AnExistingSetIsEmptiedFirstAndA404DeleteOnlyWarns) {
  server.on(
      "GET", "/v1/appStoreVersionLocalizations/vl-en/appScreenshotSets",
      Reply::json(
          R"({"data":[{"id":"set-old","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})"));
  server.on("GET", "/v1/appScreenshotSets/set-old/appScreenshots",
            Reply::json(R"({"data":[{"id":"s1"},{"id":"s2"},{"id":"s3"},{"nope":1}]})"));
  server.on("DELETE", "/v1/appScreenshots/s2", Reply::text("gone", 404));
  with_checksum = false;
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_jpeg(50))};
  auto result = publish_to_app_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success) << result->message;

  const auto deletes = matching("DELETE", "/v1/appScreenshots/");
  ASSERT_EQ(deletes.size(), 3u);
  EXPECT_EQ(deletes[2].path, "/v1/appScreenshots/s3");
  auto warning = logs.find("Failed to delete screenshot: gone");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->field("ss_id"), "s2");
  EXPECT_EQ(matching("POST", "/v1/appScreenshotSets").size(), 0u);
  EXPECT_EQ(body_of(server.requests_to("/v1/appScreenshots")
                        .at(0))["data"]["relationships"]["appScreenshotSet"]["data"]["id"],
            "set-old");
  // Without a checksum in the reservation the commit still carries the file's.
  EXPECT_EQ(body_of(matching("PATCH", "/v1/appScreenshots/")
                        .at(0))["data"]["attributes"]["sourceFileChecksum"],
            testing::md5_hex(testing::iphone67_jpeg(50)));
}

TEST_F(AppStorePublish, ARefusedDeleteOrCommitIsReportedAsAFailure) {
  server.on(
      "GET", "/v1/appStoreVersionLocalizations/vl-en/appScreenshotSets",
      Reply::json(
          R"({"data":[{"id":"set-old","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})"));
  server.on("GET", "/v1/appScreenshotSets/set-old/appScreenshots",
            Reply::json(R"({"data":[{"id":"s1"}]})"));
  server.on("DELETE", "/v1/appScreenshots/s1", Reply::text("locked", 409));
  server.on("PATCH", "/v1/appScreenshots/shot-2", Reply::text("bad checksum", 500));
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_png(40))};
  l.screenshot_sets["APP_IPAD_PRO_129"] = {
      testing::base64(testing::header_png(40, 2, 'p', 2048, 2732)),
      testing::base64(testing::header_png(41, 2, 'p', 2732, 2048))};
  auto result = publish_to_app_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_NE(
      result->message.find(
          "en-US: an old screenshot of APP_IPHONE_67 not removed (409 Conflict: locked); "
          "en-US: screenshots of APP_IPHONE_67 not written (old screenshots remain in the set)"),
      std::string::npos)
      << result->message;
  EXPECT_NE(result->message.find("en-US: screenshot 2 (APP_IPAD_PRO_129) not committed (500 "
                                 "Internal Server Error: bad checksum)"),
            std::string::npos)
      << result->message;
  EXPECT_NE(
      result->message.find("Written: en-US: name and subtitle, description, keywords, "
                           "promotional text and what's new, 1 screenshot of APP_IPAD_PRO_129"),
      std::string::npos)
      << result->message;
  // Nothing was added to the set that still holds its old screenshot.
  for (const auto& r : server.requests_to("/v1/appScreenshots"))
    EXPECT_NE(body_of(r)["data"]["relationships"]["appScreenshotSet"]["data"]["id"], "set-old");
}

TEST_F(AppStorePublish, UploadOperationsAreSentAsTheServerDescribesThemWithinTheImage) {
  operations = [this](std::size_t, int n) {
    const std::string url = server.base_url() + "/upload/" + std::to_string(n);
    if (n == 1)
      return Json::array(
          {{{"method", "PUT"},
            {"url", url + "/a"},
            {"offset", 0},
            {"length", 100},
            {"requestHeaders", {{{"name", "X-Part"}, {"value", "1"}}, {{"name", 7}}}}},
           {{"method", "PUT"}, {"url", url + "/b"}, {"offset", 100}, {"length", 50}}});
    return Json::array({{{"method", "put"}, {"url", url + "/lower"}},
                        {{"url", url + "/nomethod"}, {"offset", 140}},
                        {{"url", url + "/past"}, {"offset", 500}, {"length", 10}},
                        {{"url", url + "/long"}, {"offset", 145}, {"length", 1000}},
                        {{"url", url + "/negative"}, {"offset", -5}, {"length", 3}}});
  };
  const std::string image = testing::iphone67_png(150, 'a');
  std::string pattern = image;
  for (std::size_t i = 33; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 26);
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {testing::data_url(pattern), testing::data_url(pattern)};
  auto result = publish_to_app_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success) << result->message;

  const auto a = server.requests_to("/upload/1/a");
  const auto b = server.requests_to("/upload/1/b");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].body, pattern.substr(0, 100));
  EXPECT_EQ(a[0].header("X-Part"), "1");
  EXPECT_EQ(b[0].body, pattern.substr(100, 50));
  EXPECT_EQ(server.requests_to("/upload/2/lower").at(0).method, "POST");
  const auto nomethod = server.requests_to("/upload/2/nomethod").at(0);
  EXPECT_EQ(nomethod.method, "PUT");
  EXPECT_EQ(nomethod.body, pattern.substr(140));
  EXPECT_EQ(server.requests_to("/upload/2/past").at(0).body, "");
  EXPECT_EQ(server.requests_to("/upload/2/long").at(0).body, pattern.substr(145));
  EXPECT_EQ(server.requests_to("/upload/2/negative").at(0).body, pattern.substr(0, 3));
}

TEST_F(AppStorePublish, AFailedChunkLeavesTheImageUncommittedAndSaysSo) {
  server.on_prefix("PUT", "/upload/shot-1", Reply::text("slow down", 503));
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_png(40)),
                                        testing::base64(testing::iphone67_png(41))};
  auto result = publish_to_app_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_NE(result->message.find("en-US: screenshot 1 (APP_IPHONE_67) not uploaded (503 Service "
                                 "Unavailable: slow down)"),
            std::string::npos)
      << result->message;
  const auto commits = matching("PATCH", "/v1/appScreenshots/");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].path, "/v1/appScreenshots/shot-2");
  EXPECT_TRUE(logs.find("Screenshot upload chunk failed: slow down"));
}

TEST_F(AppStorePublish, UploadAddressesMustBeHttps) {
  operations = [](std::size_t, int) {
    return Json::array({{{"url", "http://uploads.example.test/x"}}});
  };
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_png(40))};
  auto result = publish_to_app_store(std::vector{l});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Screenshot upload address is not https");
  EXPECT_EQ(matching("PATCH", "/v1/appScreenshots/").size(), 0u);

  // A redirect from an upload address is not followed.
  operations = nullptr;
  server.on_prefix("PUT", "/upload/",
                   Reply::with_status(307).header("Location", server.base_url() + "/elsewhere"));
  result = publish_to_app_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_EQ(server.request_count("/elsewhere"), 0u);

  operations = [](std::size_t, int) { return Json::array({{{"method", "PUT"}}}); };
  result = publish_to_app_store(std::vector{l});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Missing upload URL");
  operations = [](std::size_t, int) { return Json::array({"https://x.test/"}); };
  result = publish_to_app_store(std::vector{l});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Missing upload URL");
}

TEST_F(AppStorePublish, BadImagesFailBeforeAnythingIsDeletedOrSent) {
  server.on(
      "GET", "/v1/appStoreVersionLocalizations/vl-en/appScreenshotSets",
      Reply::json(
          R"({"data":[{"id":"set-old","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})"));
  server.on("GET", "/v1/appScreenshotSets/set-old/appScreenshots",
            Reply::json(R"({"data":[{"id":"s1"}]})"));
  const std::string good = testing::base64(testing::iphone67_png(40));
  std::string broken = testing::base64(testing::png_bytes(40));
  broken.insert(8, "\n");
  struct Case {
    std::vector<std::string> images;
    std::string error_start;
  };
  const Case cases[] = {
      {{broken, good}, "Invalid base64 for screenshot 1 (APP_IPHONE_67): "},
      {{good, good, "data:image/png;base64,!!!!"},
       "Invalid base64 for screenshot 3 (APP_IPHONE_67): "},
      {{good, testing::base64("GIF89a not an image")},
       "Screenshot 2 (APP_IPHONE_67) is not a PNG or JPEG image"},
      // The size of an iPhone 6.5" screenshot: App Store Connect would fail it only after
      // the set's old screenshots were deleted.
      {{good, good, testing::base64(testing::jpeg_bytes(60, 'j', 1284, 2778))},
       "Screenshot 3 (APP_IPHONE_67) is not an image the App Store takes: 1284 x 2778 pixels; "
       "APP_IPHONE_67 takes 1320 x 2868, 1290 x 2796 or 1260 x 2736 pixels, portrait or "
       "landscape (turned)"},
      {{testing::base64(testing::png_bytes(40)), good},
       "Screenshot 1 (APP_IPHONE_67) is not an image the App Store takes: its pixel size could "
       "not be read"},
  };
  for (const Case& c : cases) {
    server.clear_requests();
    auto l = listing("en");
    l.screenshot_sets["APP_IPHONE_67"] = c.images;
    auto result = publish_to_app_store(std::vector{listing("de"), l});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    EXPECT_EQ(server.request_count(), 0u);
  }
  // The upload on its own checks them as well, before its first request.
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {good, broken};
  auto client = net::Client::build();
  ASSERT_TRUE(client);
  AppleToken token("token");
  auto uploaded = upload_apple_screenshots(*client, token, "123", l);
  ASSERT_FALSE(uploaded);
  EXPECT_TRUE(uploaded.error().starts_with("Invalid base64 for screenshot 2 (APP_IPHONE_67): "));
  l.screenshot_sets["APP_IPHONE_67"] = {
      good, testing::base64(testing::iphone67_png(40)),
      testing::base64(testing::header_png(40, 2, 'p', 1320, 2869))};
  uploaded = upload_apple_screenshots(*client, token, "123", l);
  ASSERT_FALSE(uploaded);
  EXPECT_TRUE(uploaded.error().starts_with(
      "Screenshot 3 (APP_IPHONE_67) is not an image the App Store takes: 1320 x 2869 pixels"))
      << uploaded.error();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(AppStoreScreenshotSizes, EachDisplayTypeTakesItsOwnSizesEitherWayUp) {
  struct Case {
    std::string type;
    std::uint32_t width, height;
    bool taken;
  };
  const Case cases[] = {
      // What the slide renderer draws for each type.
      {"APP_IPHONE_67", 1320, 2868, true},
      {"APP_IPHONE_65", 1284, 2778, true},
      {"APP_IPHONE_61", 1170, 2532, true},
      {"APP_IPHONE_61", 1206, 2622, true},
      {"APP_IPHONE_55", 1242, 2208, true},
      {"APP_IPAD_PRO_129", 2048, 2732, true},
      {"APP_IPAD_PRO_129", 2064, 2752, true},
      // The type's other sizes, and landscape.
      {"APP_IPHONE_67", 1290, 2796, true},
      {"APP_IPHONE_67", 2736, 1260, true},
      {"APP_IPHONE_65", 2688, 1242, true},
      {"APP_IPHONE_61", 2556, 1179, true},
      {"APP_IPHONE_61", 1125, 2436, true},
      {"APP_IPHONE_61", 2340, 1080, true},
      {"APP_IPHONE_55", 2208, 1242, true},
      {"APP_IPAD_PRO_129", 2752, 2064, true},
      // A pixel off, another type's size, a size Google Play takes.
      {"APP_IPHONE_67", 1321, 2868, false},
      {"APP_IPHONE_67", 1320, 2867, false},
      {"APP_IPHONE_67", 1284, 2778, false},
      {"APP_IPHONE_65", 1320, 2868, false},
      {"APP_IPHONE_65", 1242, 2689, false},
      {"APP_IPHONE_61", 1284, 2778, false},
      {"APP_IPHONE_61", 1170, 2533, false},
      {"APP_IPHONE_55", 1242, 2688, false},
      {"APP_IPHONE_55", 1080, 1920, false},
      {"APP_IPAD_PRO_129", 1668, 2388, false},
      {"APP_IPAD_PRO_129", 2048, 2048, false},
      {"APP_IPAD_PRO_129", 2160, 3840, false},
      // The longer side twice.
      {"APP_IPHONE_55", 2208, 2208, false},
      // A type without a known size list is left to App Store Connect.
      {"APP_DESKTOP", 2160, 3840, true},
  };
  for (const Case& c : cases) {
    for (const bool png : {true, false}) {
      SCOPED_TRACE(c.type + " " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                   (png ? " PNG" : " JPEG"));
      const std::string image = png ? testing::header_png(40, 2, 'p', c.width, c.height)
                                    : testing::jpeg_bytes(40, 'j', c.width, c.height);
      const auto checked = detail::check_apple_dimensions(c.type, image);
      EXPECT_EQ(checked.has_value(), c.taken) << (checked ? "" : checked.error());
      if (!c.taken && !checked) {
        EXPECT_TRUE(checked.error().starts_with(
            fmt::format("{} x {} pixels; {} takes ", c.width, c.height, c.type)))
            << checked.error();
      }
    }
  }
  // Every size a type takes is named when it is refused.
  EXPECT_EQ(
      detail::check_apple_dimensions("APP_IPHONE_61", testing::header_png(40, 2, 'p', 1290, 2796))
          .error(),
      "1290 x 2796 pixels; APP_IPHONE_61 takes 1206 x 2622, 1179 x 2556, 1170 x 2532, "
      "1125 x 2436 or 1080 x 2340 pixels, portrait or landscape (turned)");
  EXPECT_EQ(
      detail::check_apple_dimensions("APP_IPHONE_55", testing::header_png(40, 2, 'p', 1242, 2209))
          .error(),
      "1242 x 2209 pixels; APP_IPHONE_55 takes 1242 x 2208 pixels, portrait or landscape "
      "(turned)");
  // Sizes that can't be read: a PNG without its header, a JPEG without a frame header.
  EXPECT_EQ(detail::check_apple_dimensions("APP_IPHONE_65", testing::png_bytes(40)).error(),
            "its pixel size could not be read");
  EXPECT_EQ(
      detail::check_apple_dimensions("APP_IPHONE_65", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6))
          .error(),
      "its pixel size could not be read");
}

TEST_F(AppStorePublish, ScreenshotStepErrorsAndSkips) {
  auto l = listing("en");
  l.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_png(40)),
                                        testing::base64(testing::iphone67_png(41))};
  l.screenshot_sets["APP_IPAD_PRO_129"] = {
      testing::base64(testing::header_png(42, 2, 'p', 2064, 2752))};

  // The second image's reservation refused: the first stays uploaded.
  server.on_sequence("POST", "/v1/appScreenshots",
                     {Reply::json(R"({"data":{"id":"a","attributes":{}}})", 201),
                      Reply::text("already there", 409)});
  auto result = publish_to_app_store(std::vector{l});
  ASSERT_FALSE(result);
  // Sets are handled in the map's order: APP_IPAD_PRO_129 first.
  EXPECT_EQ(result.error(), "Screenshot reserve failed (APP_IPHONE_67 #0): already there");

  // The set list refused: which sets exist is unknown, so none is created or filled.
  server.clear_requests();
  server.on("POST", "/v1/appScreenshots",
            Reply::json(R"({"data":{"id":"z","attributes":{}}})", 201));
  server.on("GET", "/v1/appStoreVersionLocalizations/vl-en/appScreenshotSets",
            Reply::text("no", 403));
  result = publish_to_app_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_NE(result->message.find("en-US: screenshots not written (the screenshot sets could not "
                                 "be read: 403 Forbidden: no)"),
            std::string::npos)
      << result->message;
  EXPECT_EQ(matching("POST", "/v1/appScreenshotSets").size(), 0u);

  // No localization for the locale.
  auto ja = listing("ja");
  ja.screenshot_sets = l.screenshot_sets;
  result = publish_to_app_store(std::vector{ja});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No version localization found for ja");
}

}  // namespace
}  // namespace kavrel::store_publish
