// Publishing against fakes that hold what the real store APIs hold (support/fake_publishers.h):
// what ends up live, refusals and failed reads route by route, an image App Store Connect
// rejects after upload, and a run long enough to outlive its first token.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "json/json.h"
#include "logging/capture.h"
#include "net/http.h"
#include "platform/keychain.h"
#include "publish_support.h"
#include "runtime/fakes.h"
#include "store_credentials/store_credentials.h"
#include "store_publish/store_publish.h"
#include "support/fake_publishers.h"
#include "support/isolated_keychain.h"
#include "support/scoped_env.h"

namespace kavrel::store_publish {
namespace {

using json::Json;
using test::Reply;
using testing::apple_listing;
using testing::play_listing;
using testing::TestKey;

// Several tests use this for result messages, where one message can hold written and unwritten
// parts together and end in a server's reply text.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Members are built in the order they are declared and destroyed in reverse, and the fixture
// depends on it. Each fake server must be running before the override that reads its address. The
// keychain, clock and sleeper must outlive the scoped defaults that refer to them, so a new
// override belongs below the object it points to.
class StoreRules : public ::testing::Test {
 protected:
  // A skip raised here returns from SetUp at once and the test body is not run, so nothing is
  // planted when the secret service is missing.
  void SetUp() override {
    if (!test::have_secret_service()) GTEST_SKIP() << "no session bus (run under scripts/test)";
    // The token address inside the key is the fake's own, which keeps the sign-in on the local
    // server as well as the publishing calls.
    const Json key = {{"type", "service_account"},
                      {"client_email", "publisher@project.iam.gserviceaccount.com"},
                      {"private_key", rsa.pem},
                      {"token_uri", play.token_uri()}};
    // The item names must match the ones the publisher looks up. A test that needs another key
    // plants it again under the same name.
    keychain.plant(store_credentials::kKeychainService, "play-store-json-key", key.dump());
    keychain.plant(store_credentials::kKeychainService, "apple-issuer-id", "issuer-7");
    keychain.plant(store_credentials::kKeychainService, "apple-key-id", "KEYID");
    keychain.plant(store_credentials::kKeychainService, "apple-p8-key", p256.pem);
  }

  // Google service accounts sign their assertions with RS256 and App Store Connect takes ES256
  // tokens, so one key of each type is needed.
  TestKey rsa{TestKey::Type::Rsa};
  TestKey p256{TestKey::Type::P256};
  test::FakeGooglePlayPublisher play;
  test::FakeAppStoreConnect apple;
  test::NoProxyEnv no_proxy;
  // The publishers are called without any address, so these variables are what points them at the
  // fakes.
  test::ScopedEnv play_host{"KAVREL_HOST_ANDROID_PUBLISHER", play.base_url()};
  test::ScopedEnv apple_host{"KAVREL_HOST_APP_STORE_CONNECT", apple.base_url()};
  test::IsolatedKeychain keychain;
  platform::ScopedDefaultKeychain use_keychain{keychain};
  logging::CaptureGuard logs;
  // Waits for App Store Connect's processing cost no real time.
  runtime::FakeClock clock;
  // The sleeper is tied to the fake clock: a requested wait moves that clock on, which lets tests
  // measure minutes of polling without spending them.
  runtime::RecordingSleeper sleeper{clock};
  runtime::ScopedDefaultClock use_clock{clock};
  runtime::ScopedDefaultSleeper use_sleeper{sleeper};
};

// ---- Google Play -----------------------------------------------------------------------------

TEST_F(StoreRules, PlayScreenshotsReplaceTheLiveOnesInOneCommittedEdit) {
  // Three old images against two new ones make the outcomes distinct: replacing leaves two,
  // appending leaves five.
  play.set_live("en-US", {Json{{"title", "Old"}}, {"image/png", "image/png", "image/png"}});
  auto en = play_listing("en");
  // One PNG and one JPEG, where the old ones were all PNG, so the live list shows both that the
  // new images arrived and in which order. They are given as data URLs; other tests pass bare
  // base64, so both forms are run.
  en.screenshots = {testing::data_url(testing::header_png(200)),
                    testing::data_url(testing::jpeg_bytes(300), "image/jpeg")};
  auto result = publish_to_play_store(std::vector{en, play_listing("de")});
  ASSERT_TRUE(result) << result.error();
  // Comparing the whole result also proves that no note about something unwritten was added.
  EXPECT_EQ(*result, (PublishResult{true, "Published to Google Play: EN, DE"}));
  // Two languages were published, so a count of one shows that they share a single edit.
  EXPECT_EQ(play.commits(), 1u);
  const auto live = play.live("en-US");
  EXPECT_EQ(live.texts["title"], "Title en");
  EXPECT_EQ(live.phone_screenshots, (std::vector<std::string>{"image/png", "image/jpeg"}));
  EXPECT_EQ(play.live("de-DE").texts["shortDescription"], "Short de");
}

// A refused delete is handled differently from the refusals in the next test: the run still
// finishes and commits the texts, and only the screenshots of that language are held back.
TEST_F(StoreRules, APlayDeleteRefusedLeavesTheLiveScreenshotsUnmixed) {
  play.set_live("en-US", {Json{{"title", "Old"}}, {"image/png", "image/png", "image/png"}});
  // The canned reply answers in place of the fake's own delete, so the three old images stay where
  // they are.
  play.server().on_regex("DELETE", ".*/phoneScreenshots",
                         Reply::json(R"({"error":{"code":403,"message":"denied"}})", 403));
  auto en = play_listing("en");
  en.screenshots = {testing::base64(testing::header_png(100)),
                    testing::base64(testing::header_png(101))};
  auto result = publish_to_play_store(std::vector{en});
  // The run itself returns a value here. The refusal shows in the success flag and the message,
  // not in an error.
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  // The expected part stops after the status because the text of the server's reply follows it.
  EXPECT_TRUE(contains(result->message,
                       "Not written: en-US: phone screenshots (the old ones could "
                       "not be removed: 403 Forbidden: "))
      << result->message;
  EXPECT_TRUE(contains(result->message, "Written: en-US: texts")) << result->message;
  // Three old ones, none added; the texts went live.
  EXPECT_EQ(play.live("en-US").phone_screenshots.size(), 3u);
  EXPECT_EQ(play.live("en-US").texts["title"], "Title en");
}

// A Play edit changes nothing live until it is committed. A refusal at any of these four stages
// therefore has to come back as an error and leave the old title and image in place.
TEST_F(StoreRules, PlayRefusalsPerRouteEndTheRunUncommitted) {
  // The pattern is a regular expression for the request path, and the error is only the beginning
  // of the expected text, since details of the reply follow.
  struct Case {
    std::string method, pattern;
    std::string error;
  };
  // The cases follow the stages of a run: opening the edit, writing texts, uploading an image,
  // committing. In the last one all earlier steps were accepted, yet the listing must still be the
  // old one.
  const Case cases[] = {
      {"POST", "/androidpublisher/v3/applications/[^/]+/edits",
       "Play Store edit creation failed: "},
      {"PUT", ".*/listings/en-US", "Play Store listing update failed for en-US: "},
      {"POST", "/upload/.*", "Screenshot 1 upload failed (en-US): "},
      {"POST", ".*:commit", "Play Store edit commit failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A fake per case keeps one case's canned refusal from affecting the next. The override below
    // is destroyed before it at the end of the round, which brings back the fixture's address.
    test::FakeGooglePlayPublisher fresh;
    test::ScopedEnv host{"KAVREL_HOST_ANDROID_PUBLISHER", fresh.base_url()};
    const Json key = {{"type", "service_account"},
                      {"client_email", "p@x.iam.gserviceaccount.com"},
                      {"private_key", rsa.pem},
                      {"token_uri", fresh.token_uri()}};
    // The key is planted again because it carries the token address. With the one from SetUp the
    // sign-in would go to the fixture's fake instead of this one.
    keychain.plant(store_credentials::kKeychainService, "play-store-json-key", key.dump());
    fresh.set_live("en-US", {Json{{"title", "Old"}}, {"image/png"}});
    fresh.server().on_regex(c.method, c.pattern,
                            Reply::json(R"({"error":{"code":500,"message":"backend"}})", 500));
    auto en = play_listing("en");
    // Without a screenshot the run would not reach the upload route and that case could not fail.
    en.screenshots = {testing::base64(testing::header_png(100))};
    auto result = publish_to_play_store(std::vector{en});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    EXPECT_EQ(fresh.live("en-US").texts["title"], "Old");
    EXPECT_EQ(fresh.live("en-US").phone_screenshots.size(), 1u);
  }
}

TEST_F(StoreRules, AnImageGooglePlayCannotReadEndsTheRunUncommitted) {
  // A JPEG without a frame header passes the checks made here (its size can't be read) and
  // is refused at upload.
  play.set_live("en-US", {Json{{"title", "Old"}}, {"image/png"}});
  auto en = play_listing("en");
  // The data starts like a JPEG, then forty plain letters follow, in which no frame header can be
  // found. That makes 44 bytes with no readable width or height.
  en.screenshots = {testing::base64(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, 'j'))};
  auto result = publish_to_play_store(std::vector{en});
  ASSERT_FALSE(result);
  // The whole text is compared, so this also fixes that the server's reply is passed on unchanged
  // after the number and language of the screenshot.
  EXPECT_EQ(
      result.error(),
      "Screenshot 1 upload failed (en-US): {\"error\":{\"code\":400,\"message\":\"Image could "
      "not be decoded.\",\"status\":\"INVALID_ARGUMENT\"}}");
  // The upload was refused inside an open edit. With no commit, neither the new title nor a
  // removal of the old image can have gone live.
  EXPECT_EQ(play.commits(), 0u);
  EXPECT_EQ(play.live("en-US").texts["title"], "Old");
  EXPECT_EQ(play.live("en-US").phone_screenshots, (std::vector<std::string>{"image/png"}));
}

TEST_F(StoreRules, PlayRunsHoursApartEachSignInAfresh) {
  // An access token lives an hour: a later run must not lean on an earlier run's token.
  const auto authorizations = [&] {
    std::vector<std::string> out;
    for (const auto& r : play.server().requests())
      if (r.path.starts_with("/androidpublisher/"))
        out.push_back(r.header("Authorization").value_or(""));
    return out;
  };
  auto result = publish_to_play_store(std::vector{play_listing("en")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success);
  const auto first = authorizations();
  // Two hours is well past the one-hour life of a token, so the first run's token can't still be
  // valid for the second.
  clock.advance(std::chrono::hours(2));
  result = publish_to_play_store(std::vector{play_listing("de")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success) << result->message;
  EXPECT_EQ(play.live("de-DE").texts["title"], "Title de");
  // The fake keeps its requests across both runs, so this list begins with the first run's
  // entries. It has to be longer before the last entries are compared, or both would be the same
  // request.
  const auto all = authorizations();
  ASSERT_GT(all.size(), first.size());
  EXPECT_NE(all.back(), first.back());
}

// ---- App Store Connect -----------------------------------------------------------------------

TEST_F(StoreRules, AnAppStoreImageInSeveralPartsGoesInWhole) {
  // App Store Connect gives a larger file several upload operations: each part is sent to
  // its own address with its headers, and the commit's checksum is the whole file's.
  apple.upload_part_bytes = 200;
  auto en = apple_listing("en");
  const std::string image = testing::iphone67_jpeg(450, 'q');
  en.screenshot_sets["APP_IPHONE_67"] = {testing::base64(image)};
  auto result = publish_to_app_store(std::vector{en});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (PublishResult{true, "Published to App Store: EN"}));
  // The fake numbers screenshots in the order they are reserved, so the only one of this run is
  // shot-1.
  EXPECT_EQ(apple.state_of("shot-1"), "COMPLETE");
  std::vector<std::pair<std::string, std::size_t>> parts;
  // Part uploads are told from the API calls by their path, which holds the screenshot's id and
  // the part's index counted from zero.
  for (const auto& r : apple.server().requests())
    if (r.path.starts_with("/upload/")) {
      EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
      parts.emplace_back(r.path, r.body.size());
    }
  // Paths and sizes are compared in order: a part that was skipped, repeated or sent to another
  // part's address would show here. The sizes add up to 450.
  EXPECT_EQ(parts,
            (std::vector<std::pair<std::string, std::size_t>>{
                {"/upload/shot-1/0", 200}, {"/upload/shot-1/1", 200}, {"/upload/shot-1/2", 50}}));
}

TEST_F(StoreRules, AppStoreScreenshotsGoInWithTheirChecksumsAndAreWaitedFor) {
  // The state turns complete only at the third read, which takes at least two waits between reads.
  // The sleep count further down rests on this.
  apple.polls_to_complete = 3;
  // The old set has two screenshots and gets two new ones, so a count would not show the
  // replacement. The ids are compared instead.
  const std::string old_set = apple.add_set("vl-en", "APP_IPHONE_67", 2);
  auto en = apple_listing("en");
  en.screenshot_sets["APP_IPHONE_67"] = {
      testing::data_url(testing::iphone67_jpeg(500), "image/jpeg"),
      testing::data_url(testing::iphone67_jpeg(501), "image/jpeg")};
  // This one is in landscape, 2778 x 1284, which the 6.5 inch type takes as well as portrait.
  en.screenshot_sets["APP_IPHONE_65"] = {
      testing::data_url(testing::jpeg_bytes(502, 'j', 2778, 1284), "image/jpeg")};
  auto result = publish_to_app_store(std::vector{en, apple_listing("de")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (PublishResult{true, "Published to App Store: EN, DE"}));

  // The 6.5 inch set is uploaded first although it was filled second, so its image is shot-1 and
  // this set gets the next two ids. Neither of the old ids is left.
  EXPECT_EQ(apple.screenshots_in(old_set), (std::vector<std::string>{"shot-2", "shot-3"}));
  for (const auto& id : {"shot-1", "shot-2", "shot-3"}) EXPECT_EQ(apple.state_of(id), "COMPLETE");
  // Name and subtitle live in the app info localization and the other texts in the version
  // localization, so both resources are checked.
  EXPECT_EQ(apple.info_localization("en-US")["name"], "Name en");
  EXPECT_EQ(apple.info_localization("de-DE")["subtitle"], "Subtitle de");
  EXPECT_EQ(apple.version_localization("de-DE")["whatsNew"], "New de");
  // Polled every few seconds, through the sleeper only.
  ASSERT_GE(sleeper.count(), 2u);
  for (auto wait : sleeper.sleeps()) EXPECT_EQ(wait, std::chrono::seconds(kDeliveryPollSeconds));
}

TEST_F(StoreRules, AnImageAppleRejectsAfterUploadFailsTheRun) {
  // The fake accepts the upload and commit of the second image and fails it during processing, so
  // the problem can only be found by reading the state afterwards.
  apple.fail_image(2, "The image dimensions are wrong.");
  auto en = apple_listing("en");
  en.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_jpeg(500)),
                                         testing::base64(testing::iphone67_jpeg(501))};
  auto result = publish_to_app_store(std::vector{en});
  // By this time the texts and the first image are already in the store. The outcome is therefore
  // a result that lists both sides, not an error.
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_TRUE(contains(result->message,
                       "Not written: en-US: screenshot 2 (APP_IPHONE_67) FAILED "
                       "at App Store Connect (The image dimensions are wrong.)"))
      << result->message;
  // The image that went through is still reported as written, so the count is one although two
  // were handed over.
  EXPECT_TRUE(contains(result->message, "1 screenshot of APP_IPHONE_67")) << result->message;
  // The log must agree with the result: the line for a full success may not appear when an image
  // failed.
  EXPECT_FALSE(logs.find("App Store listings published successfully"));
}

TEST_F(StoreRules, AWrongSizedScreenshotStopsTheRunBeforeAnOldOneIsDeleted) {
  // App Store Connect would take the commit and fail the image later, with the old
  // screenshots of the set already deleted: the set would be left empty.
  const std::string old_set = apple.add_set("vl-de", "APP_IPHONE_65", 2);
  const auto old_shots = apple.screenshots_in(old_set);
  // The first language is valid on purpose. It would have been sent already if the checks did not
  // cover the whole list before the first request.
  auto en = apple_listing("en");
  en.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_jpeg(500))};
  auto de = apple_listing("de");
  // The second one drawn at the 6.9" size, but handed over as a 6.5" screenshot.
  de.screenshot_sets["APP_IPHONE_65"] = {
      testing::base64(testing::jpeg_bytes(500, 'j', 1284, 2778)),
      testing::data_url(testing::iphone67_jpeg(501), "image/jpeg")};
  auto result = publish_to_app_store(std::vector{en, de});
  ASSERT_FALSE(result);
  // The number in the message counts from one, so the faulty image at index 1 is Screenshot 2. The
  // measured size stands beside the sizes the type takes.
  EXPECT_EQ(result.error(),
            "Screenshot 2 (APP_IPHONE_65) is not an image the App Store takes: 1320 x 2868 "
            "pixels; APP_IPHONE_65 takes 1284 x 2778 or 1242 x 2688 pixels, portrait or "
            "landscape (turned)");
  EXPECT_EQ(old_shots.size(), 2u);
  EXPECT_EQ(apple.screenshots_in(old_set), old_shots);
  for (const auto& id : old_shots) EXPECT_EQ(apple.state_of(id), "COMPLETE");
  // Nothing at all was sent, not even the first language's texts.
  EXPECT_EQ(apple.server().request_count(), 0u);
  // The default value covers a localization that has no description yet, which is the expected
  // state when nothing was sent.
  EXPECT_TRUE(apple.version_localization("en-US").value("description", "").empty());

  // Put right, the same run goes through and replaces the old ones.
  de.screenshot_sets["APP_IPHONE_65"][1] =
      testing::base64(testing::jpeg_bytes(501, 'j', 1242, 2688));
  result = publish_to_app_store(std::vector{en, de});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (PublishResult{true, "Published to App Store: EN, DE"}));
  EXPECT_EQ(apple.screenshots_in(old_set).size(), 2u);
  // The fake gives old images the prefix "old-" and uploaded ones "shot-", so the prefix proves
  // that the two are new, where the count alone would not.
  for (const auto& id : apple.screenshots_in(old_set)) EXPECT_TRUE(id.starts_with("shot-")) << id;
}

// Other tests rely on the fake judging image sizes as the store does. This one walks through
// reserve, upload, commit and read by hand to check that judgement itself.
TEST_F(StoreRules, TheFakeAppStoreFailsAWrongSizedImageAfterItsCommit) {
  // Sent straight to the fake, past the checks made before a run: the commit is taken and the
  // delivery state then says why the image was not.
  auto token = AppleToken::sign("issuer-7", "KEYID", p256.pem);
  ASSERT_TRUE(token) << token.error();
  auto bearer = token->bearer();
  ASSERT_TRUE(bearer) << bearer.error();
  auto client = net::Client::build();
  ASSERT_TRUE(client);
  // A failed transport is recorded as a test failure and an empty response is returned, so the
  // status check at the call stops the test without reading a missing reply.
  const auto send = [&](net::Method method, std::string url, std::string body,
                        std::string content_type, bool with_token = true) {
    net::Request request{.method = method, .url = std::move(url), .body = std::move(body)};
    if (!content_type.empty()) request.headers.add("Content-Type", content_type);
    if (with_token) request.headers.add("Authorization", "Bearer " + *bearer);
    auto reply = client->send(request);
    // The message after the check is evaluated only when the check fails, so error() is not called
    // on a good reply.
    EXPECT_TRUE(reply) << reply.error().message;
    return reply ? *reply : net::Response{};
  };
  struct Case {
    std::string type;
    std::string image;
    std::string state;
  };
  // Sizes must match exactly in either orientation: 2868 x 1320 passes for the 6.7 inch type as
  // the turned 1320 x 2868, while 1320 x 2867 fails by a single pixel. Sizes that belong to
  // another type fail too, such as 1284 x 2778 here.
  const Case cases[] = {
      {"APP_IPHONE_67", testing::iphone67_png(60), "COMPLETE"},
      {"APP_IPHONE_67", testing::header_png(60, 2, 'p', 2868, 1320), "COMPLETE"},
      {"APP_IPHONE_67", testing::header_png(60, 2, 'p', 1284, 2778), "FAILED"},
      {"APP_IPHONE_67", testing::header_png(60, 2, 'p', 1320, 2867), "FAILED"},
      {"APP_IPHONE_55", testing::jpeg_bytes(60, 'j', 1242, 2208), "COMPLETE"},
      {"APP_IPHONE_55", testing::jpeg_bytes(60, 'j', 1242, 2688), "FAILED"},
      {"APP_IPAD_PRO_129", testing::jpeg_bytes(60, 'j', 2752, 2064), "COMPLETE"},
      {"APP_IPAD_PRO_129", testing::png_bytes(60), "FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.state);
    // Each case gets its own empty set, so screenshots of earlier cases can't play a part.
    const std::string set = apple.add_set("vl-en", c.type, 0);
    // The file name follows the image's own first bytes. The hex escape ends before the P because
    // that is no hex digit, so the text is one byte and three letters.
    const bool png = c.image.starts_with("\x89PNG");
    // The declared size must be the exact number of bytes, as the upload operations are laid out
    // from it. The relationship ties the screenshot to its set.
    const Json reserve = {
        {"data",
         {{"type", "appScreenshots"},
          {"attributes",
           {{"fileName", png ? "shot.png" : "shot.jpg"}, {"fileSize", c.image.size()}}},
          {"relationships",
           {{"appScreenshotSet", {{"data", {{"type", "appScreenshotSets"}, {"id", set}}}}}}}}}};
    const auto reserved = send(net::Method::Post, apple.base_url() + "/v1/appScreenshots",
                               reserve.dump(), "application/json");
    ASSERT_EQ(reserved.status, 201) << reserved.body;
    const Json shot = Json::parse(reserved.body)["data"];
    const std::string id = shot["id"].get<std::string>();
    // This is a reference into shot, so shot has to stay alive until the upload below is done.
    const Json& operation = shot["attributes"]["uploadOperations"].at(0);
    // The images are small and the part size is left at its default, so the first operation
    // carries the whole file. Its address takes the upload without the bearer token, hence the
    // false.
    ASSERT_EQ(send(net::Method::Put, operation["url"].get<std::string>(), c.image,
                   operation["requestHeaders"].at(0)["value"].get<std::string>(), false)
                  .status,
              200);
    // The checksum is taken over the complete image, and the uploaded flag is what starts the
    // processing.
    const Json commit = {
        {"data",
         {{"type", "appScreenshots"},
          {"id", id},
          {"attributes",
           {{"uploaded", true}, {"sourceFileChecksum", testing::md5_hex(c.image)}}}}}};
    const auto committed = send(net::Method::Patch, apple.base_url() + "/v1/appScreenshots/" + id,
                                commit.dump(), "application/json");
    ASSERT_EQ(committed.status, 200) << committed.body;
    // The commit alone gives no verdict, even for a wrong size. Looking at the state here does not
    // move it on; the read that follows does.
    EXPECT_EQ(apple.state_of(id), "UPLOAD_COMPLETE");
    const auto read = send(net::Method::Get, apple.base_url() + "/v1/appScreenshots/" + id, "", "");
    ASSERT_EQ(read.status, 200) << read.body;
    const Json delivery = Json::parse(read.body)["data"]["attributes"]["assetDeliveryState"];
    EXPECT_EQ(delivery["state"], c.state);
    if (c.state == "FAILED") {
      // The size of the list is asserted first because the next line reads its first entry.
      ASSERT_EQ(delivery["errors"].size(), 1u);
      EXPECT_EQ(delivery["errors"][0]["code"], "IMAGE_INCORRECT_DIMENSIONS");
    } else {
      EXPECT_TRUE(delivery["errors"].empty());
    }
  }
}

TEST_F(StoreRules, AnImageStillProcessingAfterTheWaitIsNotReportedAsPublished) {
  // A thousand reads are far more than the wait allows, so the limit ends the polling and not the
  // image.
  apple.polls_to_complete = 1000;
  auto en = apple_listing("en");
  en.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_jpeg(500))};
  auto result = publish_to_app_store(std::vector{en});
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_TRUE(contains(result->message, "screenshot 1 (APP_IPHONE_67) still processing"))
      << result->message;
  // One poll interval is allowed on top of the limit, since a last wait may start just before the
  // limit is reached.
  EXPECT_LE(sleeper.total(), std::chrono::seconds(kDeliveryWaitSeconds + kDeliveryPollSeconds));
}

// Most refusals here leave a finished run whose message names what was not written and why. Two
// end it with an error: a refused reservation and unreadable app infos.
TEST_F(StoreRules, AppStoreRefusalsAndFailedReadsPerRoute) {
  struct Case {
    std::string method, pattern;
    int status;
    std::string language;
    std::string message;  // a part of the result's message; errors start with "Error: "
  };
  // The first two cases fail the same read and look for different parts of its message, because
  // texts and screenshots are reported separately. French is used where a version localization has
  // to be created; the English one exists already as vl-en.
  const Case cases[] = {
      {"GET", "/v1/apps/123/appStoreVersions", 500, "en",
       "en-US: description, keywords, promotional text and what's new not written (the editable "
       "versions could not be read: 500 Internal Server Error: "},
      {"GET", "/v1/apps/123/appStoreVersions", 500, "en",
       "en-US: screenshots not written (the editable versions could not be read: 500"},
      {"GET", "/v1/appStoreVersions/ver-1/appStoreVersionLocalizations", 503, "en",
       "en-US: screenshots not written (the version localizations could not be read: 503"},
      {"GET", "/v1/appStoreVersionLocalizations/vl-en/appScreenshotSets", 500, "en",
       "en-US: screenshots not written (the screenshot sets could not be read: 500"},
      {"GET", "/v1/appScreenshotSets/[^/]+/appScreenshots", 500, "en",
       "en-US: screenshots of APP_IPHONE_67 not written (its old screenshots could not be listed: "
       "500"},
      {"DELETE", "/v1/appScreenshots/old-.*", 409, "en",
       "en-US: screenshots of APP_IPHONE_67 not written (old screenshots remain in the set)"},
      {"POST", "/v1/appStoreVersionLocalizations", 409, "fr",
       "fr-FR: screenshots not written (the version localization for fr-FR could not be created: "
       "409 Conflict: "},
      {"PATCH", "/v1/appStoreVersionLocalizations/vl-en", 409, "en",
       "en-US: description, keywords, promotional text and what's new not written (409 Conflict"},
      {"PATCH", "/v1/appScreenshots/shot-.*", 409, "en",
       "en-US: screenshot 1 (APP_IPHONE_67) not committed (409 Conflict"},
      {"GET", "/v1/appScreenshots/shot-.*", 500, "en",
       "en-US: screenshot 1 (APP_IPHONE_67) state could not be read (500"},
      {"POST", "/v1/appScreenshots", 409, "en",
       "Error: Screenshot reserve failed (APP_IPHONE_67 #0)"},
      {"GET", "/v1/apps/123/appInfos", 500, "en", "Error: App Store Connect error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.pattern);
    test::FakeAppStoreConnect fresh;
    test::ScopedEnv host{"KAVREL_HOST_APP_STORE_CONNECT", fresh.base_url()};
    // One old screenshot is there from the start, so the listing and delete routes are reached and
    // a mixed set would be possible.
    const std::string set = fresh.add_set("vl-en", "APP_IPHONE_67", 1);
    fresh.server().on_regex(
        c.method, c.pattern,
        Reply::json(R"({"errors":[{"status":"x","code":"REFUSED"}]})", c.status));
    auto l = apple_listing(c.language);
    l.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_jpeg(500))};
    auto result = publish_to_app_store(std::vector{l});
    // Seven is the length of the "Error: " mark, which only tells the table's two kinds of case
    // apart and is not part of the real text. An error carries no result, so the checks below are
    // passed over.
    if (c.message.starts_with("Error: ")) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(c.message.substr(7))) << result.error();
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->success);
    EXPECT_TRUE(contains(result->message, c.message)) << result->message;
    // Never a set with old and new screenshots mixed.
    const auto shots = fresh.screenshots_in(set);
    const bool any_old =
        std::any_of(shots.begin(), shots.end(), [](auto& s) { return s.starts_with("old-"); });
    const bool any_new =
        std::any_of(shots.begin(), shots.end(), [](auto& s) { return s.starts_with("shot-"); });
    // Only old ones, only new ones or none at all are accepted. A refused delete, for instance,
    // must leave the old one without adding the new one.
    EXPECT_FALSE(any_old && any_new);
  }
}

TEST_F(StoreRules, AnAppInfoIsChosenByItsStateNotItsPlace) {
  // The editable entry is placed before the live one, so taking simply the last entry would pick
  // the one that can't be changed.
  apple.app_infos = Json::array({{{"type", "appInfos"},
                                  {"id", "info-edit"},
                                  {"attributes", {{"state", "PREPARE_FOR_SUBMISSION"}}}},
                                 {{"type", "appInfos"},
                                  {"id", "info-live"},
                                  {"attributes", {{"state", "READY_FOR_DISTRIBUTION"}}}}});
  auto result = publish_to_app_store(std::vector{apple_listing("en")});
  ASSERT_TRUE(result) << result.error();
  // The exact message also shows that the note about names and subtitles is absent when an
  // editable app info exists.
  EXPECT_EQ(*result, (PublishResult{true, "Published to App Store: EN"}));
  EXPECT_EQ(apple.info_localization("en-US")["name"], "Name en");

  // Only the live one: names and subtitles stay, the rest goes in, with the note.
  apple.app_infos = Json::array({{{"type", "appInfos"},
                                  {"id", "info-live"},
                                  {"attributes", {{"state", "READY_FOR_DISTRIBUTION"}}}}});
  result = publish_to_app_store(std::vector{apple_listing("de")});
  ASSERT_TRUE(result) << result.error();
  // Names that can't be changed at this time do not count as a failure. The run stays a success
  // and the message carries the note.
  EXPECT_TRUE(result->success);
  EXPECT_TRUE(contains(result->message, "App name & subtitle were not updated")) << result->message;
  EXPECT_EQ(apple.version_localization("de-DE")["description"], "Description de");
}

TEST_F(StoreRules, TextsOverTheirLimitsAreRefusedBeforeAnyRequest) {
  auto l = apple_listing("de");
  // One character over the limit of 100, the smallest excess that has to be refused.
  l.keywords = std::string(101, 'k');
  // The valid listing comes first, so a request count of zero shows that all texts are checked
  // before anything is sent.
  auto result = publish_to_app_store(std::vector{apple_listing("en"), l});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Keywords (de) is 101 characters; the App Store allows at most 100");
  EXPECT_EQ(apple.server().request_count(), 0u);
}

TEST_F(StoreRules, ALongRunSignsANewTokenBeforeTheFirstExpires) {
  // Every image takes most of the two minutes to process: twelve languages run past 20
  // minutes, longer than one token lives.
  apple.polls_to_complete = 23;
  std::vector<PublishListingData> listings;
  for (const char* language :
       {"en", "de", "fr", "es", "it", "nl", "ja", "ko", "pt", "ru", "sv", "pl"}) {
    auto l = apple_listing(language);
    // One image per language is enough, as each language waits for its own images before the next
    // one starts.
    l.screenshot_sets["APP_IPHONE_67"] = {testing::base64(testing::iphone67_jpeg(400))};
    listings.push_back(std::move(l));
  }
  const auto start = clock.now();
  auto result = publish_to_app_store(listings);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success) << result->message;
  // This guards the test itself: if the simulated run became shorter than a token's life, the
  // token count below would no longer prove a renewal.
  EXPECT_GT(clock.now() - start, std::chrono::minutes(20));
  EXPECT_GE(apple.tokens().size(), 2u);
}

}  // namespace
}  // namespace kavrel::store_publish
