// `kavrel publish` run as the built executable against loopback fakes of App Store Connect
// and of Google's token endpoint and Android Publisher, with store keys made here and kept
// in the real Secret Service for the run: the group and the language filter, slides drawn
// by the real headless browser under their display types, one publishing run, and what is
// printed on success, on a store's refusal and on errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_env.h"
#include "db/database.h"
#include "json/json.h"
#include "platform/keychain.h"
#include "publish_support.h"
#include "store_credentials/store_credentials.h"
#include "support/fake_http_server.h"
#include "support/fixtures.h"
#include "support/isolated_keychain.h"
#include "support/temp_dir.h"

namespace kavrel::test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using store_publish::testing::TestKey;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The browser that draws the slides. SetUp points the child at it; the cases that must not draw
// swap in a marking browser and check that its marker file never appears.
constexpr const char* kChromium = "/usr/bin/chromium";
// Its own size, 1290x2796, differs from every size the tests expect at the stores (1284x2778,
// 1320x2868, 2160x3840), so an upload that merely kept the slide's size would fail.
constexpr std::string_view kSlide =
    R"({"name":"Red","width":1290,"height":2796,"elements":[)"
    R"({"id":"bg","type":"background","props":{"fill":"#ff0000"}}]})";
// Compared byte for byte with standard error in refusal(), arrows and inner quotes included.
constexpr std::string_view kNoVersion =
    "No version in \"Prepare for Submission\" found. To publish, go to App Store Connect \u2192 "
    "your app \u2192 click \"+ Version or Platform\" to create a new version, then try again.";

// Store credentials under their real names in the test session's Secret Service, for the
// child process to read; removed again when the test ends. Each test uses its own
// accounts (App Store or Google Play), so tests running at once never share an item.
class StoredCredentials {
 public:
  // An account is recorded only after its write succeeded, so the destructor deletes nothing this
  // object did not store. The ASSERT leaves only this function: the caller goes on, with the test
  // already marked as failed.
  void set(std::string_view account, std::string_view value) {
    auto done = keychain_.set_password(store_credentials::kKeychainService, account, value);
    ASSERT_TRUE(done) << done.error().message;
    accounts_.emplace(account);
  }
  // The result is dropped because the item may well be absent: the Play test calls this before it
  // has stored any key.
  void remove(std::string_view account) {
    (void)keychain_.delete_password(store_credentials::kKeychainService, account);
  }
  // Runs with the fixture's destruction, so the items also go when a fatal assertion ended the
  // test early.
  ~StoredCredentials() {
    for (const auto& account : accounts_) remove(account);
  }

 private:
  platform::SecretServiceKeychain keychain_;
  // A set, so an account that is stored twice is deleted once.
  std::set<std::string> accounts_;
};

// A body that does not parse becomes a default Json here instead of an empty result being
// dereferenced.
Json body_of(const RecordedRequest& r) {
  auto parsed = json::parse(r.body);
  return parsed ? *parsed : Json();
}

// The default 0x0 doubles as the answer for bytes that are not the expected image, so it can never
// match a real size in an assertion.
struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// Relies on IHDR being the first chunk: 8 signature bytes, 4 of length and 4 of type put the width
// at 16 and the height at 20, hence the minimum of 24 bytes. Width bytes 00 00 08 70 give 0x870 =
// 2160.
Size png_size(std::string_view b) {
  if (b.size() < 24 || b.substr(0, 8) != "\x89PNG\r\n\x1a\n" || b.substr(12, 4) != "IHDR")
    return {};
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
    // would set all the higher bits of v.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// A JPEG has its size at no fixed offset, so this walks the segments after the two-byte start
// marker until it meets a frame header. Data that ends first, or has no marker where one is due,
// gives 0x0.
Size jpeg_size(std::string_view b) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(b[i]));
  };
  if (b.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return {};
  // The bound covers the furthest byte read in a round, i + 8, so a truncated file ends the walk
  // instead of being read past its end.
  for (std::size_t i = 2; i + 9 < b.size();) {
    if (byte(i) != 0xFF) return {};
    const std::size_t marker = byte(i + 1);
    // The length counts its own two bytes but not the marker, hence the step of 2 + length. A
    // segment at 2 with length bytes 00 10 (16) puts the next marker at 2 + 2 + 16 = 20.
    const std::size_t length = (byte(i + 2) << 8) | byte(i + 3);
    // The frame header stores the height before the width, after one byte of sample precision, so
    // the pairs are swapped to fit Size. Bytes 0B 34 at i + 5 and 05 28 at i + 7 give 1320x2868.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
      return {static_cast<std::uint32_t>((byte(i + 7) << 8) | byte(i + 8)),
              static_cast<std::uint32_t>((byte(i + 5) << 8) | byte(i + 6))};
    i += 2 + length;
  }
  return {};
}

// Base of the store fixtures: add_group writes listings straight into the database the child will
// open, run starts the child with both stores' hosts set to the one fake server, and the test then
// reads what that server recorded. The server and the credentials belong to the fixture object, so
// they are new for each test.
class ProcessPublish : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from this SetUp only; a derived SetUp has to ask IsSkipped() before it
    // touches the keychain.
    if (!have_secret_service()) GTEST_SKIP() << "no session bus (run under scripts/test)";
    env.use_browser(kChromium);
  }

  // One listing per language, in one group (the first one's), or alone with `grouped` false.
  std::vector<std::uint64_t> add_group(const std::string& store, const std::string& app_url,
                                       const std::vector<std::string>& languages,
                                       const std::string& slides, bool grouped = true) const {
    // Failures are EXPECTs because ASSERT cannot be used in a function that returns a value. The
    // ids come back in the order of `languages`, which lets callers pick a listing by position.
    auto database = db::Database::init(env.data_dir());
    EXPECT_TRUE(database) << database.error().message;
    std::vector<std::uint64_t> ids;
    for (const auto& language : languages) {
      db::StoreListing l;
      l.store = store;
      l.language = language;
      l.app_name = "Name " + language;
      l.subtitle = "Subtitle " + language;
      l.description = "Description " + language;
      l.short_description = "Short " + language;
      l.keywords = "kw," + language;
      l.promotional_text = "Promo " + language;
      l.whats_new = "New " + language;
      l.screenshots_json = slides;
      l.image_assets = "{}";
      l.target_keywords = "[]";
      l.app_url = app_url;
      // The first listing is created with 0 and the later ones with its id: three languages pass
      // 0, a, a, where a is the first id.
      l.listing_group_id = grouped && !ids.empty() ? ids.front() : 0;
      auto created = database->create_listing(l);
      EXPECT_TRUE(created) << created.error().message;
      if (created) ids.push_back(created->id);
    }
    // Creating a listing with group 0 is not relied on to leave it ungrouped, so the column is set
    // to 0 afterwards through a separate connection.
    if (!grouped) {
      // A listing outside any group.
      auto conn = db::Connection::open((env.data_dir() / db::kDatabaseFileName).string(),
                                       SQLITE_OPEN_READWRITE);
      EXPECT_TRUE(conn);
      for (auto id : ids)
        EXPECT_TRUE(conn->execute("UPDATE store_listings SET listing_group_id = 0 WHERE id = " +
                                  std::to_string(id)));
    }
    return ids;
  }

  ProcessResult run(const std::vector<std::string>& args) const {
    // A null from getenv must not become a std::string, so this depends on SetUp having skipped
    // the test when there is no session bus. TMPDIR points into the fixture's own folder so that
    // slides_as_jpeg can look there for leftovers.
    std::map<std::string, std::string> extra = {
        {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
        {"KAVREL_HOST_APP_STORE_CONNECT", server.base_url()},
        {"KAVREL_HOST_ANDROID_PUBLISHER", server.base_url()},
        {"TMPDIR", tmp.str()}};
    return env.run(args, extra);
  }

  // Method and path in the order of arrival, without the query, for checks on what came first and
  // last.
  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  CliEnv env;
  TempDir tmp{"kavrel-publish-tmp-"};
  FakeHttpServer server;
  StoredCredentials credentials;
};

// The fake App Store knows app 123 with one editable version, ver-1, and has en-US as its only
// localization, both in the app info and in the version. That makes the child update English and
// create any other language.
class ProcessPublishAppStore : public ProcessPublish {
 protected:
  void SetUp() override {
    ProcessPublish::SetUp();
    // A skip in the base SetUp does not stop this one; without the check the credentials would be
    // written with no Secret Service to take them.
    if (IsSkipped()) return;
    credentials.set(store_credentials::kAppleIssuerIdAccount, "issuer-7");
    credentials.set(store_credentials::kAppleKeyIdAccount, "KEYID");
    credentials.set(store_credentials::kAppleP8KeyAccount, key.pem);

    server.on(
        "GET", "/v1/apps/123/appInfos",
        Reply::json(
            R"({"data":[{"id":"info-edit","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})"));
    // Only en-US exists, so the "en" listing is sent as a PATCH to ail-en while "ja" has to arrive
    // as a POST; texts_only checks both.
    server.on("GET", "/v1/appInfos/info-edit/appInfoLocalizations",
              Reply::json(R"({"data":[{"id":"ail-en","attributes":{"locale":"en-US"}}]})"));
    server.on_prefix("PATCH", "/v1/appInfoLocalizations/", Reply::json("{}"));
    server.on("POST", "/v1/appInfoLocalizations", Reply::json("{}", 201));
    // refusal() replaces this answer and the localization one below for single cases, then puts
    // them back; keep the copies there equal to these.
    server.on("GET", "/v1/apps/123/appStoreVersions", Reply::json(R"({"data":[{"id":"ver-1"}]})"));
    server.on("GET", "/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
              Reply::json(R"({"data":[{"id":"vl-en","attributes":{"locale":"en-US"}}]})"));
    server.on_prefix("PATCH", "/v1/appStoreVersionLocalizations/", Reply::json("{}"));
    server.on("POST", "/v1/appStoreVersionLocalizations",
              Reply::json(R"({"data":{"id":"vl-new"}})", 201));
    // No screenshot sets exist yet, so the child has to create one for each display type, which is
    // what slides_as_jpeg counts.
    server.on_regex("GET", "/v1/appStoreVersionLocalizations/[^/]+/appScreenshotSets",
                    Reply::json(R"({"data":[]})"));
    // The display type goes into the id (APP_IPHONE_67 becomes set-APP_IPHONE_67), so each type
    // gets a set of its own.
    server.on_handler("POST", "/v1/appScreenshotSets", [](const RecordedRequest& r) {
      const std::string type =
          body_of(r)["data"]["attributes"]["screenshotDisplayType"].get<std::string>();
      return Reply::json(Json{{"data", {{"id", "set-" + type}}}}.dump(), 201);
    });
    server.on_regex("GET", "/v1/appScreenshotSets/[^/]+/appScreenshots",
                    Reply::json(R"({"data":[]})"));
    // Reserves one upload. The reply names a single PUT that covers the whole announced fileSize
    // from offset 0, so each image arrives in one request and its body can be measured as a
    // complete JPEG. Two slides at two sizes use shot-1 to shot-4.
    server.on_handler("POST", "/v1/appScreenshots", [this](const RecordedRequest& r) {
      const int n = ++reservations;
      const std::size_t size = body_of(r)["data"]["attributes"]["fileSize"].get<std::size_t>();
      Json ops = Json::array(
          {{{"method", "PUT"},
            {"url", server.base_url() + "/upload/shot-" + std::to_string(n)},
            {"offset", 0},
            {"length", size},
            {"requestHeaders", {{{"name", "Content-Type"}, {"value", "image/jpeg"}}}}}});
      Json reply = {{"data",
                     {{"id", "shot-" + std::to_string(n)},
                      {"attributes", {{"uploadOperations", ops}, {"sourceFileChecksum", "sum"}}}}}};
      return Reply::json(reply.dump(), 201);
    });
    server.on_prefix("PUT", "/upload/", Reply::with_status(200));
    server.on_prefix("PATCH", "/v1/appScreenshots/", Reply::json("{}"));
    // Processing is reported as complete at the first question, so the child has nothing to wait
    // for after an upload.
    server.on_prefix(
        "GET", "/v1/appScreenshots/",
        Reply::json(R"({"data":{"attributes":{"assetDeliveryState":{"state":"COMPLETE"}}}})"));
  }

  // The three steps are void members, as ASSERT requires. A fatal failure ends only its own step,
  // so the later ones still run.
  void texts_only();
  void slides_as_jpeg();
  void refusal();

  // The private half is stored for the child; the same key then verifies the token's signature in
  // texts_only.
  TestKey key{TestKey::Type::P256};
  // Atomic so that reservations answered at the same moment still get different numbers.
  std::atomic<int> reservations{0};
};

// The runs share the App Store accounts of the Secret Service, so they run one after the
// other in one test.
TEST_F(ProcessPublishAppStore, TextsThenSlidesThenARefusal) {
  {
    SCOPED_TRACE("texts only");
    texts_only();
  }
  // Drops the recorded requests but keeps the answers set up above, so the counts in the next step
  // are those of its own run.
  server.clear_requests();
  {
    SCOPED_TRACE("slides");
    slides_as_jpeg();
  }
  server.clear_requests();
  {
    SCOPED_TRACE("refusal");
    refusal();
  }
}

// Texts only, for two of the group's three languages named in upper case and twice: no
// browser, one publishing run, the result printed.
void ProcessPublishAppStore::texts_only() {
  // The listings do have a slide, so the missing marker file proves that --no-screenshots kept the
  // browser from starting.
  env.use_marking_browser();
  // The link carries a country, an app name and a query around id123; the requests must still go
  // to app 123.
  const auto ids = add_group("app_store", "https://apps.apple.com/us/app/panda/id123?mt=8",
                             {"en", "ja", "de"}, "[" + std::string(kSlide) + "]");
  // ids[1] is the Japanese listing, so the group is reached through a member other than its first.
  // "EN, ja,en" comes down to en and ja once case, blanks and the repeat are dealt with, which
  // leaves de out: 2 listings.
  const ProcessResult r = run({"publish", "--listing-id", std::to_string(ids[1]), "--languages",
                               "EN, ja,en", "--no-screenshots"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"success\": true,\n  \"message\": \"Published to App Store: EN, JA\"\n}\n");
  EXPECT_EQ(r.err, "Publishing 2 listing(s) to apple store (text only)...\n");
  EXPECT_FALSE(fs::exists(env.browser_marker()));

  // The group's order (by language), not the option's: en, then ja.
  const auto patches = server.requests_to("/v1/appInfoLocalizations/ail-en");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(body_of(patches[0])["data"]["attributes"]["name"], "Name en");
  const auto created = server.requests_to("/v1/appInfoLocalizations");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(body_of(created[0])["data"]["attributes"]["locale"], "ja");
  EXPECT_EQ(server.request_count("/v1/appScreenshotSets"), 0u);
  // Signed with the key stored for the run.
  const auto auth = server.requests().front().header("Authorization").value_or("");
  // Fatal because substr(7), which cuts off "Bearer ", throws on a shorter string; a missing
  // header became "" above and stops here.
  ASSERT_TRUE(auth.starts_with("Bearer "));
  auto jwt = store_publish::testing::decode_jwt(std::string_view(auth).substr(7), key, true);
  ASSERT_TRUE(jwt);
  EXPECT_TRUE(jwt->signature_valid);
  EXPECT_EQ(jwt->claims["iss"], "issuer-7");
}

// The slides drawn at the two iPhone sizes as JPEG, uploaded under their display types.
void ProcessPublishAppStore::slides_as_jpeg() {
  // Undoes the marking browser that texts_only left in place; this step needs real drawing.
  env.use_browser(kChromium);
  // The store field is empty, so only the link can tell that this is an App Store listing. It
  // stands outside any group, and the listings of the previous step, still in the database, must
  // not be published with it: 1 listing.
  const auto ids = add_group("", "https://apps.apple.com/app/id123", {"en"},
                             "[" + std::string(kSlide) + "," + std::string(kSlide) + "]", false);
  const ProcessResult r = run({"publish", "--listing-id", std::to_string(ids[0])});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Publishing 1 listing(s) to apple store (with screenshots)...\n"
            "  Rendering screenshots for en (2 size(s))...\n");
  EXPECT_EQ(r.out, "{\n  \"success\": true,\n  \"message\": \"Published to App Store: EN\"\n}\n");

  std::vector<std::string> types;
  for (const auto& set : server.requests_to("/v1/appScreenshotSets"))
    types.push_back(body_of(set)["data"]["attributes"]["screenshotDisplayType"].get<std::string>());
  // The order in which the sets are created is not part of the contract, so the types are sorted
  // before the comparison.
  std::sort(types.begin(), types.end());
  EXPECT_THAT(types, ElementsAre("APP_IPHONE_65", "APP_IPHONE_67"));
  // A multiset keeps the repeats: two slides at two sizes must give four uploads, each size twice.
  // A body that is no JPEG would add 0x0 and fail the comparison.
  std::multiset<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const auto& r : server.requests())
    if (r.method == "PUT" && r.path.starts_with("/upload/")) {
      const Size s = jpeg_size(r.body);
      sizes.emplace(s.width, s.height);
    }
  EXPECT_EQ(sizes, (std::multiset<std::pair<std::uint32_t, std::uint32_t>>{
                       {1284, 2778}, {1284, 2778}, {1320, 2868}, {1320, 2868}}));
  // The renderer's private folder went with the job.
  EXPECT_TRUE(fs::is_empty(tmp.path()) || [&] {
    // Other programs may leave files in TMPDIR, so a folder that is not empty still passes if no
    // name begins with the renderer's prefix.
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.path().filename().string().starts_with("kavrel-renderer")) return false;
    return true;
  }());
}

// A store that takes nothing (no editable version), or not everything (a read or a write
// refused): "Publish failed: " and the store's message on standard error, nothing on
// standard output, and status 1 so that scripts notice.
void ProcessPublishAppStore::refusal() {
  // An empty slide list keeps drawing out of this step, so no rendering line is expected although
  // the first line still says "with screenshots".
  const auto ids = add_group("app_store", "https://apps.apple.com/app/id123", {"en"}, "[]");
  struct Case {
    std::string path;
    Reply reply;
    std::string message;
  };
  // Without a version the run stops with that message alone. In the other two cases the name and
  // subtitle, which belong to the app info, still go through, so the message has to list what was
  // written next to what was not.
  const Case cases[] = {
      {"/v1/apps/123/appStoreVersions", Reply::json(R"({"data":[]})"), std::string(kNoVersion)},
      {"/v1/apps/123/appStoreVersions", Reply::text("unavailable", 503),
       "Not everything was published to App Store Connect. Not written: en-US: description, "
       "keywords, promotional text and what's new not written (the editable versions could not "
       "be read: 503 Service Unavailable: unavailable). Written: en-US: name and subtitle"},
      {"/v1/appStoreVersions/ver-1/appStoreVersionLocalizations", Reply::text("denied", 403),
       "Not everything was published to App Store Connect. Not written: en-US: description, "
       "keywords, promotional text and what's new not written (the version localizations could "
       "not be read: 403 Forbidden: denied). Written: en-US: name and subtitle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Takes the place of the fixture's answer for the same method and path.
    server.on("GET", c.path, c.reply);
    const ProcessResult r = run({"publish", "--listing-id", std::to_string(ids[0])});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Publishing 1 listing(s) to apple store (with screenshots)...\n"
              "Publish failed: " +
                  c.message + "\n");
    // Both answers are restored whichever one was changed, because the third case needs ver-1 back
    // to get as far as the localizations.
    server.on("GET", "/v1/apps/123/appStoreVersions", Reply::json(R"({"data":[{"id":"ver-1"}]})"));
    server.on("GET", "/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
              Reply::json(R"({"data":[{"id":"vl-en","attributes":{"locale":"en-US"}}]})"));
  }
}

// No credentials are stored for these: nothing gets as far as reading them.
TEST_F(ProcessPublish, ErrorsBeforeAnyRequest) {
  // The listings have slides, so a check made too late would start this browser and leave its
  // marker.
  env.use_marking_browser();
  const auto group = add_group("app_store", "https://apps.apple.com/app/id123", {"de", "en"},
                               "[" + std::string(kSlide) + "]");
  // A link of blanks only has to count as no link at all.
  const auto no_url = add_group("app_store", "   ", {"en"}, "[" + std::string(kSlide) + "]");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The unknown languages are repeated as given, next to those the group has. The -1 is attached
  // with "=" so that it is not read as an option of its own, and it has to end like any unknown
  // id.
  const Case cases[] = {
      {{"--listing-id", std::to_string(group[0]), "--languages", "fr, it"},
       "Error: No listings found for language(s): fr, it. Available: de, en\n"},
      {{"--listing-id", std::to_string(no_url[0])},
       "Error: No store URL set on this listing. Add the store URL in the app first.\n"},
      {{"--listing-id", "9999"}, "Error: Query returned no rows\n"},
      {{"--listing-id=-1"}, "Error: Query returned no rows\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"publish"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run(args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Counts over all four runs, since nothing clears the record between them.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_FALSE(fs::exists(env.browser_marker()));
}

// The key is stored by a call from the test and not in SetUp, because the first run has to find
// none.
class ProcessPublishPlay : public ProcessPublish {
 protected:
  // The token address inside the key points at the fake server, which is how the token request
  // stays on loopback; run() overrides only the publisher's host.
  void store_key() {
    const Json key = {{"type", "service_account"},
                      {"client_email", "publisher@project.iam.gserviceaccount.com"},
                      {"private_key", rsa.pem},
                      {"token_uri", server.base_url() + "/token"}};
    credentials.set(store_credentials::kPlayStoreAccount, key.dump());
  }

  TestKey rsa{TestKey::Type::Rsa};
};

// Two runs on one group: first without a key, where nothing may reach the server, then with one,
// where both languages have to go into a single edit that is committed last.
TEST_F(ProcessPublishPlay, AndroidPngsInOneCommittedEdit) {
  // Path of the one edit the fake hands out. Image uploads use the same path with "/upload" in
  // front.
  constexpr std::string_view kEdit =
      "/androidpublisher/v3/applications/com.example.app/edits/edit-1";
  server.on("POST", "/token", Reply::json(R"({"access_token":"ya29.test","expires_in":3599})"));
  server.on("POST", "/androidpublisher/v3/applications/com.example.app/edits",
            Reply::json(R"({"id":"edit-1"})"));
  server.on_prefix("PUT", std::string(kEdit) + "/listings/", Reply::json("{}"));
  server.on_regex("DELETE", ".*/phoneScreenshots", Reply::json(R"({"deleted":[]})"));
  server.on_prefix("POST", "/upload/", Reply::json(R"({"image":{}})"));
  server.on("POST", std::string(kEdit) + ":commit", Reply::json(R"({"id":"edit-1"})"));
  const auto ids = add_group("google_play",
                             "https://play.google.com/store/apps/details?id=com.example.app&hl=en",
                             {"de", "en"}, "[" + std::string(kSlide) + "]");

  // No key stored yet: the publisher's own error, after the slides were drawn.
  credentials.remove(store_credentials::kPlayStoreAccount);
  // ids[0] is the German listing and the filter asks for en: the id selects the group, the option
  // selects within it.
  const ProcessResult missing =
      run({"publish", "--listing-id", std::to_string(ids[0]), "--languages", "en"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  // A missing key is reported with "Error: ", not with the "Publish failed: " used for a store's
  // refusal.
  EXPECT_EQ(missing.err,
            "Publishing 1 listing(s) to play store (with screenshots)...\n"
            "  Rendering screenshots for en (Android)...\n"
            "Error: Play Store credentials not configured. Add them in Settings.\n");
  EXPECT_EQ(server.request_count(), 0u);

  store_key();
  const ProcessResult r = run({"publish", "--listing-id", std::to_string(ids[1])});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"success\": true,\n  \"message\": \"Published to Google Play: DE, EN\"\n}\n");
  EXPECT_EQ(r.err,
            "Publishing 2 listing(s) to play store (with screenshots)...\n"
            "  Rendering screenshots for de (Android)...\n"
            "  Rendering screenshots for en (Android)...\n");
  const auto seq = sequence();
  // Fatal, since front() and back() below must not be called on an empty vector.
  ASSERT_FALSE(seq.empty());
  // Only the two ends are pinned: a token before anything else, and the commit after every change.
  // The order in between is left open, apart from the uploads checked below.
  EXPECT_EQ(seq.front(), "POST /token");
  EXPECT_EQ(seq.back(), "POST " + std::string(kEdit) + ":commit");
  // The count is for the exact path that opens an edit: one for both languages, not one each.
  EXPECT_EQ(server.request_count("/androidpublisher/v3/applications/com.example.app/edits"), 1u);
  std::vector<std::string> upload_paths;
  for (const auto& req : server.requests()) {
    if (req.method != "POST" || !req.path.starts_with("/upload/")) continue;
    upload_paths.push_back(req.path);
    EXPECT_EQ(req.query, "uploadType=media");
    // What Google Play takes: 8-bit RGB, no alpha channel, within its size limit.
    EXPECT_EQ(png_size(req.body), (Size{2160, 3840}));
    // Bytes 24 and 25 follow the height in IHDR and hold the bit depth and the colour type, where
    // 2 means RGB without alpha. The length is checked first because both are read by index.
    ASSERT_GT(req.body.size(), 26u);
    EXPECT_EQ(static_cast<int>(req.body[24]), 8);
    EXPECT_EQ(static_cast<int>(req.body[25]), 2);
    EXPECT_LE(req.body.size(), 8'000'000u);
  }
  // Order matters here: one slide for each language, German first, with de and en turned into the
  // store's de-DE and en-US.
  EXPECT_THAT(upload_paths,
              ElementsAre("/upload" + std::string(kEdit) + "/listings/de-DE/phoneScreenshots",
                          "/upload" + std::string(kEdit) + "/listings/en-US/phoneScreenshots"));
}

}  // namespace
}  // namespace kavrel::test
