// Google Play publishing against loopback fakes of the token endpoint and Android Publisher
// that record every request: the assertion verified with the public half of a key made here,
// one edit per run committed only at the end, request paths built from checked and encoded
// parts, and the image type taken from the image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/json.h"
#include "logging/capture.h"
#include "platform/keychain.h"
#include "publish_support.h"
#include "store_credentials/store_credentials.h"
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

// The fake's routes and the expected paths are built from these two. They match a run only while
// its first listing keeps the default package of `listing()` and the fake answers the edit
// creation with the id `edit-1`.
constexpr std::string_view kApp = "/androidpublisher/v3/applications/com.example.app";
constexpr std::string_view kEdit = "/androidpublisher/v3/applications/com.example.app/edits/edit-1";

// The subtitle is filled in so that leaking it would show: the exact body comparison in the first
// test has no such field.
PublishListingData listing(std::string language, std::string package = "com.example.app") {
  PublishListingData l = testing::play_listing(std::move(language), std::move(package));
  l.subtitle = "unused";
  return l;
}

// Puts the form body into the query of a blank request, so that `query_param` can take it apart. A
// missing name gives an empty string, which then fails in whatever check the caller makes next.
std::string form_value(const std::string& body, std::string_view name) {
  RecordedRequest r;
  r.query = body;
  return r.query_param(name).value_or("");
}

// Each test gets its own fake server, keychain, key pair and log capture. Tests change the
// defaults by adding a route or storing another key before they call `publish_to_play_store`,
// which takes no server or keychain argument and finds both through the environment and the
// default keychain.
class PlayPublish : public ::testing::Test {
 protected:
  // A skip inside SetUp returns at once and also keeps the test body from running, so no test
  // meets a half-prepared fixture.
  void SetUp() override {
    if (!test::have_secret_service()) GTEST_SKIP() << "no session bus (run under scripts/test)";
    install_defaults();
  }

  // The stored key and a fake that accepts everything.
  void install_defaults() {
    // The token address in the stored key decides where the assertion is sent, so it has to point
    // at the fake.
    store_key(rsa.pem, token_uri());
    // Routes are dropped first because the failure test calls this once per case; without it, an
    // error reply from one case would still answer in the next.
    server.clear_routes();
    server.on_handler("POST", "/token", [](const RecordedRequest&) {
      return Reply::json(R"({"access_token":"ya29.test","expires_in":3599,"token_type":"Bearer"})");
    });
    // The publisher puts this id into the paths that follow, which is why the routes below are
    // written with `kEdit`.
    server.on("POST", std::string(kApp) + "/edits",
              Reply::json(R"({"id":"edit-1","expiryTimeSeconds":"1"})"));
    server.on_prefix("PUT", std::string(kEdit) + "/listings/", Reply::json("{}"));
    // A pattern is needed here because the locale sits in the middle of the path, before the fixed
    // ending.
    server.on_regex("DELETE", ".*/phoneScreenshots", Reply::json(R"({"deleted":[]})"));
    server.on_prefix("POST", "/upload/", Reply::json(R"({"image":{}})"));
    server.on("POST", std::string(kEdit) + ":commit", Reply::json(R"({"id":"edit-1"})"));
  }

  std::string token_uri() const { return server.base_url() + "/token"; }
  // Stores a service account key as JSON text under the account name the publisher reads. Calling
  // it again replaces the earlier key, which is how tests switch the token address or the private
  // key.
  void store_key(const std::string& pem, const std::string& uri) {
    const Json key = {{"type", "service_account"},
                      {"client_email", "publisher@project.iam.gserviceaccount.com"},
                      {"private_key", pem},
                      {"token_uri", uri}};
    keychain.plant(store_credentials::kKeychainService, "play-store-json-key", key.dump());
  }
  // Gives the recorded requests with this method whose path contains `part` anywhere, in the order
  // the server lists them. The query is not looked at.
  std::vector<RecordedRequest> matching(std::string_view method, std::string_view part) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.method == method && r.path.find(part) != std::string::npos) out.push_back(r);
    return out;
  }
  // Method and path of each request, without the query, so that one comparison checks order, count
  // and targets together: an extra or repeated request fails it too.
  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Counts lookups alone. Storing or deleting an entry while a case is being arranged does not
  // make this true.
  bool read_keychain() const {
    for (auto& call : keychain.calls())
      if (call.op == "get") return true;
    return false;
  }

  // The declaration order from here on matters. Members are built top to bottom and destroyed in
  // reverse, so each one may use those above it.
  TestKey rsa{TestKey::Type::Rsa};
  FakeHttpServer server;
  test::NoProxyEnv no_proxy;
  // Reads the server's address while being built, so it has to stay below `server`.
  test::ScopedEnv host{"KAVREL_HOST_ANDROID_PUBLISHER", server.base_url()};
  test::IsolatedKeychain keychain;
  // Declared after `keychain` so that it stops being the default before the keychain it refers to
  // is destroyed.
  platform::ScopedDefaultKeychain use_keychain{keychain};
  logging::CaptureGuard logs;
};

TEST_F(PlayPublish, TwoLanguagesInOneCommittedEditWithAVerifiedAssertion) {
  // The second listing names another package, yet every path expected below holds com.example.app:
  // the run takes its package from the first listing.
  auto result = publish_to_play_store(std::vector{listing("en"), listing("de", "com.other.app")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (PublishResult{true, "Published to Google Play: EN, DE"}));
  // The whole run is pinned: one token and one edit serve both languages, and the commit comes
  // after the last listing. The paths use store locales (en becomes en-US) while the message above
  // uses the upper-cased language codes.
  EXPECT_EQ(sequence(), (std::vector<std::string>{
                            "POST /token",
                            "POST " + std::string(kApp) + "/edits",
                            "PUT " + std::string(kEdit) + "/listings/en-US",
                            "PUT " + std::string(kEdit) + "/listings/de-DE",
                            "POST " + std::string(kEdit) + ":commit",
                        }));

  // The token exchange: the JWT-bearer grant with an RS256 assertion for the publisher scope.
  const RecordedRequest token = server.requests_to("/token").at(0);
  EXPECT_EQ(token.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_TRUE(token.body.starts_with(
      "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion="));
  // This request is what obtains the bearer token, so it has none to send; the signed assertion
  // identifies the account.
  EXPECT_FALSE(token.header("Authorization"));
  // The signature is checked against the same key pair whose private half the fixture stored, so a
  // valid result shows that the stored key did the signing.
  auto jwt = testing::decode_jwt(form_value(token.body, "assertion"), rsa, false);
  ASSERT_TRUE(jwt);
  EXPECT_TRUE(jwt->signature_valid);
  EXPECT_EQ(jwt->header, Json({{"alg", "RS256"}, {"typ", "JWT"}}));
  EXPECT_EQ(jwt->claims["iss"], "publisher@project.iam.gserviceaccount.com");
  EXPECT_EQ(jwt->claims["scope"], "https://www.googleapis.com/auth/androidpublisher");
  EXPECT_EQ(jwt->claims["aud"], token_uri());
  // Comparing the difference of the two times keeps the check independent of the clock: the
  // assertion lasts one hour.
  EXPECT_EQ(jwt->claims["exp"].get<std::int64_t>() - jwt->claims["iat"].get<std::int64_t>(), 3600);

  for (const auto& r : server.requests())
    if (r.path != "/token") {
      EXPECT_EQ(r.header("Authorization"), "Bearer ya29.test") << r.path;
    }
  const auto edit = server.requests_to(std::string(kApp) + "/edits").at(0);
  EXPECT_EQ(edit.body, "{}");
  EXPECT_EQ(edit.header("Content-Type"), "application/json");
  // Parsed values are compared, so key order doesn't matter, but one field too many or too few
  // fails.
  EXPECT_EQ(
      json::parse(server.requests_to(std::string(kEdit) + "/listings/de-DE").at(0).body).value(),
      Json({{"title", "Title de"},
            {"fullDescription", "Full de"},
            {"shortDescription", "Short de"},
            {"language", "de-DE"}}));
  const auto commit = server.requests_to(std::string(kEdit) + ":commit").at(0);
  EXPECT_EQ(commit.body, "");
  // A POST without a body still has to state its length as zero.
  EXPECT_EQ(commit.header("Content-Length"), "0");

  auto created = logs.find("Created Play Store edit");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->field("package"), "com.example.app");
  EXPECT_EQ(created->field("edit_id"), "edit-1");
  EXPECT_EQ(created->field("count"), "2");
  auto done = logs.find("Play Store listings published successfully");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field("langs"), "EN, DE");
  // Neither the access token nor the PEM text of the key may turn up in any captured log line.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("ya29.test"), std::string::npos) << line;
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
  }
}

TEST_F(PlayPublish, ScreenshotsReplaceTheOldOnesUpToEightWithTheirOwnType) {
  auto l = listing("fil");
  // Even positions are PNGs written as data URLs, odd ones JPEGs as bare base64, so both input
  // forms are covered. The argument runs from 40 to 49 and makes each image different, which lets
  // the body checks below prove that the first eight go out in order and that 48 and 49 are
  // dropped.
  for (std::size_t i = 0; i < 10; ++i)
    l.screenshots.push_back(i % 2 == 0 ? testing::data_url(testing::header_png(40 + i))
                                       : testing::base64(testing::jpeg_bytes(40 + i)));
  auto result = publish_to_play_store(std::vector{l, listing("en")});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "Published to Google Play: FIL, EN");

  const auto deletes = matching("DELETE", "/phoneScreenshots");
  ASSERT_EQ(deletes.size(), 1u);  // none for the listing without screenshots
  EXPECT_EQ(deletes[0].path, std::string(kEdit) + "/listings/fil-PH/phoneScreenshots");
  const auto uploads = matching("POST", "/upload/");
  ASSERT_EQ(uploads.size(), 8u);
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    EXPECT_EQ(uploads[i].path,
              "/upload" + std::string(kEdit) + "/listings/fil-PH/phoneScreenshots");
    // Google refuses a media upload that does not say it is one.
    EXPECT_EQ(uploads[i].query, "uploadType=media");
    EXPECT_EQ(uploads[i].body,
              i % 2 == 0 ? testing::header_png(40 + i) : testing::jpeg_bytes(40 + i));
    // The bare base64 inputs carry no type of their own, so image/jpeg can come from nothing but
    // the bytes.
    EXPECT_EQ(uploads[i].header("Content-Type"), i % 2 == 0 ? "image/png" : "image/jpeg");
  }
  auto logged = logs.find("Uploaded phone screenshots");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->field("count"), "8");
  EXPECT_EQ(logged->field("locale"), "fil-PH");
  EXPECT_EQ(server.request_count(std::string(kEdit) + ":commit"), 1u);
}

TEST_F(PlayPublish, ARefusedRemovalKeepsThatLanguagesScreenshotsAndFailsTheRun) {
  // The fixture's broader DELETE pattern matches this path as well; the test relies on the route
  // added later being the one that answers.
  server.on_regex("DELETE", ".*/de-DE/phoneScreenshots", Reply::text("nothing here", 403));
  auto de = listing("de");
  de.screenshots = {testing::base64(testing::header_png(60))};
  auto en = listing("en");
  en.screenshots = {testing::base64(testing::header_png(61)),
                    testing::base64(testing::jpeg_bytes(40))};
  auto result = publish_to_play_store(std::vector{de, en});
  // Two levels of outcome: the call returns a value because the run reached its end, and `success`
  // inside it is false because part of the work was left out. Errors that stop the run come back
  // without a value.
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->message,
            "Not everything was published to Google Play. Not written: de-DE: phone screenshots "
            "(the old ones could not be removed: 403 Forbidden: nothing here). Written: de-DE: "
            "texts; en-US: texts, 2 phone screenshots");
  // The log line carries the reply's body alone, while the message for the user also has the
  // status, 403 Forbidden.
  auto warning = logs.find("Failed to delete existing screenshots: nothing here");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->field("locale"), "de-DE");
  // Nothing is added to the German listing; the other language and the texts go in.
  const auto uploads = matching("POST", "/upload/");
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& u : uploads) EXPECT_NE(u.path.find("/en-US/"), std::string::npos) << u.path;
  // The edit is still committed, so the texts and the English screenshots are kept despite the
  // refusal.
  EXPECT_EQ(server.request_count(std::string(kEdit) + ":commit"), 1u);
  EXPECT_FALSE(logs.find("Play Store listings published successfully"));
}

TEST_F(PlayPublish, ImagesAndTextsGooglePlayWouldRefuseStopTheRunBeforeAnyRequest) {
  const std::string good = testing::base64(testing::header_png(60));
  // `error` is the start of the expected message. Screenshot numbers in it count from 1: the
  // broken base64 at index 2 is reported as screenshot 3.
  struct Case {
    std::vector<std::string> images;
    std::string short_description;
    std::string error;
  };
  // The second argument of `header_png` is the PNG colour type: 6 is RGB with alpha, 0 is
  // greyscale, 2 is plain RGB. The sizes each miss by one rule: 2796 is over 2 x 1290 = 2580; 3841
  // is one over the longest side, though within 2 x 2160; 319 is one under the shortest; 3840 is
  // over 2 x 1919 = 3838. In that last case the 2048 x 2048 image before it passes, so the second
  // is blamed.
  const Case cases[] = {
      {{good, good, "data:image/png;base64,iVBO\nRw0K", good},
       "Short",
       "Invalid base64 for screenshot 3 (de-DE): "},
      {{testing::base64("GIF89a....")},
       "Short",
       "Screenshot 1 (de-DE) is not an image Google Play takes: not a PNG or JPEG image"},
      {{good, testing::data_url(testing::header_png(60, 6))},
       "Short",
       "Screenshot 2 (de-DE) is not an image Google Play takes: a PNG with an alpha channel"},
      {{testing::base64(testing::header_png(60, 0))},
       "Short",
       "Screenshot 1 (de-DE) is not an image Google Play takes: a PNG that is not 24-bit RGB"},
      {{testing::base64(testing::png_bytes(30))},
       "Short",
       "Screenshot 1 (de-DE) is not an image Google Play takes: a PNG without a readable header"},
      {{testing::base64(testing::jpeg_bytes(kMaxPlayImageBytes + 1))},
       "Short",
       "Screenshot 1 (de-DE) is not an image Google Play takes: 8000001 bytes, over Google "
       "Play's limit of 8000000 bytes"},
      // An iPhone-sized slide is longer than twice its width.
      {{good, testing::base64(testing::header_png(60, 2, 'p', 1290, 2796))},
       "Short",
       "Screenshot 2 (de-DE) is not an image Google Play takes: 1290 x 2796 pixels; Google Play "
       "takes sides of 320 to 3840 pixels, the longer at most twice the shorter"},
      {{testing::base64(testing::header_png(60, 2, 'p', 2160, 3841))},
       "Short",
       "Screenshot 1 (de-DE) is not an image Google Play takes: 2160 x 3841 pixels; "},
      {{testing::base64(testing::jpeg_bytes(40, 'j', 319, 600))},
       "Short",
       "Screenshot 1 (de-DE) is not an image Google Play takes: 319 x 600 pixels; "},
      {{testing::base64(testing::jpeg_bytes(40, 'j', 2048, 2048)),
        testing::base64(testing::jpeg_bytes(40, 'j', 3840, 1919))},
       "Short",
       "Screenshot 2 (de-DE) is not an image Google Play takes: 3840 x 1919 pixels; "},
      // 87 characters, some of them two bytes long: the limit counts characters.
      {{},
       std::string(80, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "Short description (de) is 87 characters; Google Play allows at most 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The fixture is shared by the loop, so both records are emptied for the zero checks below to
    // speak for this case alone.
    server.clear_requests();
    keychain.clear_calls();
    auto l = listing("de");
    l.screenshots = c.images;
    // In the last case this is 80 letters plus 7 accented ones, 87 characters but 94 bytes in
    // UTF-8; a byte count would report the wrong number.
    l.short_description = c.short_description;
    // The faulty listing comes second, behind a good one. No request at all therefore means that
    // every listing is checked before the first is sent.
    auto result = publish_to_play_store(std::vector{listing("en"), l});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(read_keychain());
  }
  // At the limits it goes out; a JPEG whose size can't be read is left to the store.
  auto l = listing("de");
  // Each value sits exactly on a limit: 80 characters, the largest file size, 3840 as both the
  // longest side and twice 1920, and 320 as the shortest side with 640 twice that. The last image
  // has a JPEG start followed by filler, so no dimensions can be found in it.
  l.short_description = std::string(80, 'x');
  l.screenshots = {testing::base64(testing::jpeg_bytes(kMaxPlayImageBytes)),
                   testing::base64(testing::header_png(60, 2, 'p', 1920, 3840)),
                   testing::base64(testing::jpeg_bytes(40, 'j', 640, 320)),
                   testing::base64(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, 'j'))};
  auto result = publish_to_play_store(std::vector{l});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success);
  EXPECT_EQ(matching("POST", "/upload/").size(), 4u);
}

TEST_F(PlayPublish, FailuresEndTheRunWithoutACommit) {
  // `arrange` runs after the defaults are back in place, so it states just what differs from a
  // working run. `reads_keychain` and `requests` pin how far the run got before it stopped.
  struct Case {
    std::function<void()> arrange;
    std::vector<PublishListingData> listings;
    std::string error;  // exact, or the start when `prefix`
    bool prefix;
    bool reads_keychain;
    std::size_t requests;  // requests sent, SIZE_MAX = not checked
  };
  // The request counts follow the order of a run: 1 is the token, 2 adds the edit, 4 adds the two
  // listing texts. Zero with a keychain read means that the stored key was turned down before
  // anything was sent; zero without one means that the listings themselves were.
  const Case cases[] = {
      {[] {}, {}, "No listings to publish", false, false, 0},
      {[] {},
       {listing("en", "com.example.app/../../x")},
       "Invalid package name: expected an Android package name such as com.example.app",
       false,
       false,
       0},
      {[] {}, {listing("en", "app")}, "Invalid package name", true, false, 0},
      {[this] { server.on("POST", "/token", Reply::json(R"({"error":"invalid_grant"})", 400)); },
       {listing("en")},
       R"(Google OAuth2 token error: {"error":"invalid_grant"})",
       false,
       true,
       1},
      {[this] { server.on("POST", "/token", Reply::json(R"({"token_type":"Bearer"})")); },
       {listing("en")},
       "Failed to parse token response: missing field `access_token`",
       false,
       true,
       1},
      {[this] {
         // A reply can have status 200 and still lack the id. The case after this one sends the id
         // as a number, and that counts as missing too.
         server.on("POST", std::string(kApp) + "/edits", Reply::json(R"({"expiry":"1"})"));
       },
       {listing("en")},
       "Edit response missing 'id'",
       false,
       true,
       2},
      {[this] { server.on("POST", std::string(kApp) + "/edits", Reply::json(R"({"id":12})")); },
       {listing("en")},
       "Edit response missing 'id'",
       false,
       true,
       2},
      {[this] { server.on("POST", std::string(kApp) + "/edits", Reply::text("quota", 429)); },
       {listing("en")},
       "Play Store edit creation failed: quota",
       false,
       true,
       2},
      {[this] {
         // This exact path answers instead of the fixture's prefix route. English is accepted
         // first, so the run stops with one language already written to the edit, and leaving out
         // the commit keeps that half from being published.
         server.on("PUT", std::string(kEdit) + "/listings/de-DE", Reply::text("too long", 400));
       },
       {listing("en"), listing("de")},
       "Play Store listing update failed for de-DE: too long",
       false,
       true,
       4},
      {[this] { server.on("POST", std::string(kEdit) + ":commit", Reply::text("conflict", 500)); },
       {listing("en")},
       "Play Store edit commit failed: conflict",
       false,
       true,
       SIZE_MAX},
      {[this] { store_key(rsa.pem, "http://tokens.example.test/token"); },
       {listing("en")},
       "Invalid service account JSON: token_uri must be an https address",
       false,
       true,
       0},
      {[this] {
         // A well-formed key of the wrong kind: RS256 needs an RSA key, so an elliptic curve key
         // is refused while signing is being prepared, before the token request.
         TestKey ec(TestKey::Type::P256);
         store_key(ec.pem, token_uri());
       },
       {listing("en")},
       "Invalid private key in service account: ",
       true,
       true,
       0},
      {[this] {
         // The private key here is unusable as well, but the missing field is what gets reported,
         // so the JSON is checked before the key is parsed.
         keychain.plant(store_credentials::kKeychainService, "play-store-json-key",
                        R"({"client_email":"a","private_key":"k"})");
       },
       {listing("en")},
       "Invalid service account JSON: missing field `token_uri`",
       true,
       true,
       0},
      {[this] {
         (void)keychain.delete_password(store_credentials::kKeychainService, "play-store-json-key");
       },
       {listing("en")},
       "Play Store credentials not configured. Add them in Settings.",
       false,
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The order of these four steps matters. Restoring the defaults undoes the previous case's
    // routes and its replaced or deleted key, clearing afterwards drops whatever that recorded,
    // and `arrange` goes last so that its changes win.
    install_defaults();
    server.clear_requests();
    keychain.clear_calls();
    c.arrange();
    auto result = publish_to_play_store(c.listings);
    ASSERT_FALSE(result);
    if (c.prefix) {
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(read_keychain(), c.reads_keychain);
    if (c.requests != SIZE_MAX) {
      EXPECT_EQ(server.request_count(), c.requests);
    }
    // The captured logs are not cleared between cases, so this covers the earlier ones too; it
    // holds because no case in the table succeeds.
    EXPECT_FALSE(logs.find("Play Store listings published successfully"));
    // The failing commit is the one case that has to reach that address, so it is left out of this
    // check.
    if (!c.error.starts_with("Play Store edit commit")) {
      EXPECT_EQ(server.request_count(std::string(kEdit) + ":commit"), 0u);
    }
  }
}

TEST_F(PlayPublish, PathSegmentsAreEncoded) {
  // The edit id comes from the server's reply, so it is encoded like any other input: `a/b c?`
  // becomes `a%2Fb%20c%3F`. Unencoded, the slash would add a path segment and the question mark
  // would start a query.
  server.on("POST", std::string(kApp) + "/edits", Reply::json(R"({"id":"a/b c?"})"));
  // The fixture's routes contain `edit-1` and no longer match, so wider ones stand in. The
  // trailing slash keeps the POST route below from taking over the edit creation, whose path ends
  // in `/edits`.
  server.on_prefix("PUT", std::string(kApp) + "/edits/", Reply::json("{}"));
  server.on_prefix("POST", std::string(kApp) + "/edits/", Reply::json("{}"));
  // A language with no store locale of its own is passed on as written, so its slash has to be
  // encoded too.
  auto odd = listing("x/y");
  auto result = publish_to_play_store(std::vector{odd});
  ASSERT_TRUE(result) << result.error();
  // Positions 0 and 1 are the token and the edit creation. The colon before `commit` stays as it
  // is because it belongs to the address and not to the id.
  EXPECT_EQ(sequence().at(2), "PUT " + std::string(kApp) + "/edits/a%2Fb%20c%3F/listings/x%2Fy");
  EXPECT_EQ(sequence().at(3), "POST " + std::string(kApp) + "/edits/a%2Fb%20c%3F:commit");
}

TEST_F(PlayPublish, GooglesTokenAddressFollowsItsHostVariable) {
  // Lives until the end of the test body, so the redirect is in force for the whole run and is
  // undone before the next test.
  test::ScopedEnv oauth{"KAVREL_HOST_GOOGLE_OAUTH", server.base_url()};
  // Replaces the key stored by the fixture, whose token address already points at the fake and
  // would not exercise the redirect.
  store_key(rsa.pem, "https://oauth2.googleapis.com/token");
  auto result = publish_to_play_store(std::vector{listing("en")});
  ASSERT_TRUE(result) << result.error();
  const auto token = server.requests_to("/token").at(0);
  auto jwt = testing::decode_jwt(form_value(token.body, "assertion"), rsa, false);
  ASSERT_TRUE(jwt);
  // The request went to the fake, yet the audience keeps the address written in the key: the
  // redirect changes where the assertion is sent and not what is signed.
  EXPECT_EQ(jwt->claims["aud"], "https://oauth2.googleapis.com/token");
}

}  // namespace
}  // namespace kavrel::store_publish
