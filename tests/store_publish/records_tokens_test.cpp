// The pure parts of publishing: the two locale maps, the publishing records and their
// reading rules, image texts, package names, peer addresses, and the two signed tokens
// checked against the public half of a key made in the test.
#include <gtest/gtest.h>

#include <chrono>

#include "json/record.h"
#include "publish_support.h"
#include "runtime/fakes.h"
#include "store_publish/internal.h"
#include "store_publish/store_publish.h"

namespace kavrel::store_publish {
namespace {

using testing::TestKey;

// ---- Locales ---------------------------------------------------------------------------------

TEST(Locales, EveryContentLanguageHasBothStoresLocales) {
  struct Row {
    std::string_view language, play, apple;
  };
  const Row rows[] = {
      {"en", "en-US", "en-US"}, {"es", "es-ES", "es-ES"}, {"pt", "pt-BR", "pt-BR"},
      {"fr", "fr-FR", "fr-FR"}, {"de", "de-DE", "de-DE"}, {"it", "it-IT", "it"},
      {"nl", "nl-NL", "nl-NL"}, {"ru", "ru-RU", "ru"},    {"pl", "pl-PL", "pl"},
      {"sv", "sv-SE", "sv"},    {"da", "da-DK", "da"},    {"no", "no-NO", "no"},
      {"fi", "fi-FI", "fi"},    {"cs", "cs-CZ", "cs"},    {"ro", "ro-RO", "ro"},
      {"el", "el-GR", "el"},    {"hu", "hu-HU", "hu"},    {"uk", "uk-UA", "uk"},
      {"tr", "tr-TR", "tr"},    {"hi", "hi-IN", "hi"},    {"bn", "bn-BD", "bn"},
      {"ja", "ja-JP", "ja"},    {"ko", "ko-KR", "ko"},    {"vi", "vi-VN", "vi"},
      {"th", "th-TH", "th"},    {"id", "id-ID", "id"},    {"ms", "ms-MY", "ms"},
      {"fil", "fil-PH", "fil"},
  };
  int apple_regions = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(to_play_locale(row.language), row.play) << row.language;
    EXPECT_EQ(to_apple_locale(row.language), row.apple) << row.language;
    if (row.apple.find('-') != std::string_view::npos) ++apple_regions;
  }
  EXPECT_EQ(std::size(rows), 28u);
  EXPECT_EQ(apple_regions, 6);
}

TEST(Locales, AnythingElseComesBackUnchanged) {
  for (std::string_view other : {"EN", "pt-BR", "zh", "", " en", "en ", "fil-PH", "Fil"}) {
    EXPECT_EQ(to_play_locale(other), other);
    EXPECT_EQ(to_apple_locale(other), other);
  }
}

// ---- Records ---------------------------------------------------------------------------------

constexpr std::string_view kTenTexts =
    R"("apple","en","123","App","Desc","Sub","kw","Promo","New","Short")";

TEST(PublishListingData, ReadsAnObjectWithTheListsLeftOut) {
  auto listing = json::decode_text<PublishListingData>(
      R"({"store":"play","language":"de","app_id":"com.x.y","app_name":"A","description":"D",)"
      R"("subtitle":"","keywords":"k","promotional_text":"p","whats_new":"w",)"
      R"("short_description":"s","unknown":1})");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->store, "play");
  EXPECT_EQ(listing->subtitle, "");
  EXPECT_EQ(listing->short_description, "s");
  EXPECT_TRUE(listing->screenshots.empty());
  EXPECT_TRUE(listing->screenshot_sets.empty());
}

TEST(PublishListingData, ReadsTheArrayFormOfTenToTwelveValues) {
  auto ten = json::decode_text<PublishListingData>("[" + std::string(kTenTexts) + "]");
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->app_id, "123");
  EXPECT_EQ(ten->short_description, "Short");
  EXPECT_TRUE(ten->screenshots.empty());

  auto twelve = json::decode_text<PublishListingData>("[" + std::string(kTenTexts) +
                                                      R"(,["a","b"],{"APP_IPHONE_67":["c"]}])");
  ASSERT_TRUE(twelve) << twelve.error();
  EXPECT_EQ(twelve->screenshots, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(twelve->screenshot_sets.at("APP_IPHONE_67"), (std::vector<std::string>{"c"}));
}

TEST(PublishListingData, RefusesWhatTheReadingRulesRefuse) {
  const std::string full_start =
      R"({"store":"apple","language":"en","app_id":"1","app_name":"A","description":"D",)"
      R"("subtitle":"S","keywords":"k","promotional_text":"p",)";
  struct Case {
    std::string text;
    std::string error_start;
  };
  const Case cases[] = {
      {R"(["apple","en","1","A","D","S","k","p","w"])",
       "invalid length 9, expected struct PublishListingData with 12 elements"},
      {full_start + R"("short_description":"s"})", "missing field `whats_new`"},
      {full_start + R"("whats_new":"w","short_description":"s","screenshots":null})",
       "invalid type: null, expected a sequence"},
      {full_start + R"("whats_new":"w","short_description":"s","screenshot_sets":null})",
       "invalid type: null"},
      {full_start + R"("whats_new":"w","short_description":"s","whats_new":"x"})",
       "duplicate field `whats_new`"},
      {R"({"store":"apple","language":"en","app_id":"1","app_name":"A","description":"D",)"
       R"("subtitle":null})",
       "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    auto listing = json::decode_text<PublishListingData>(c.text);
    ASSERT_FALSE(listing) << c.text;
    EXPECT_TRUE(listing.error().starts_with(c.error_start)) << listing.error();
  }
}

TEST(PublishResult, WritesSuccessThenMessage) {
  EXPECT_EQ(json::to_compact(json::to_json(PublishResult{false, "No"})),
            R"({"success":false,"message":"No"})");
}

// ---- Images ----------------------------------------------------------------------------------

TEST(Images, DecodeTheTextAfterTheFirstCommaOrTheWholeText) {
  const std::string png = testing::png_bytes(20);
  EXPECT_EQ(decode_image(testing::data_url(png)), png);
  EXPECT_EQ(decode_image(testing::base64(png)), png);
  EXPECT_FALSE(decode_image("data:x,QUJD,more"));  // only the first comma splits
  EXPECT_EQ(decode_image("data:image/jpeg;base64,QUJD"), "ABC");
  EXPECT_EQ(decode_image("QQ=="), "A");
  EXPECT_EQ(decode_image(""), "");
}

TEST(Images, EveryLengthRoundTrips) {
  std::string bytes;
  for (std::size_t size = 0; size < 200; ++size) {
    EXPECT_EQ(decode_image(testing::base64(bytes)), bytes) << size;
    EXPECT_EQ(decode_image("data:image/png;base64," + testing::base64(bytes)), bytes) << size;
    bytes.push_back(static_cast<char>((size * 37 + 11) & 0xFF));
  }
}

TEST(Images, StrictBase64) {
  for (std::string_view bad :
       {"QUJD\nREVG", "QQ", "QQ=", "QR==", "Q===", "QU JD", "QUJD====", "QU=D", "-_-_"})
    EXPECT_FALSE(decode_image(bad)) << bad;
}

TEST(Images, TypeFromTheFirstBytes) {
  EXPECT_EQ(image_mime_type(testing::png_bytes(30)), "image/png");
  EXPECT_EQ(image_mime_type(testing::jpeg_bytes(30)), "image/jpeg");
  EXPECT_EQ(image_mime_type("GIF89a...."), std::nullopt);
  EXPECT_EQ(image_mime_type("\x89PN"), std::nullopt);
  EXPECT_EQ(image_mime_type(""), std::nullopt);
}

// ---- Names and addresses ---------------------------------------------------------------------

TEST(PackageNames, JavaPackageForm) {
  for (std::string_view good : {"com.example.app", "a.b", "Com.Ex_1.app2", "com.x_.y"})
    EXPECT_TRUE(is_valid_package_name(good)) << good;
  for (std::string_view bad :
       {"", "app", "com..app", ".com.app", "com.app.", "com.1app", "com._app", "com.app/../x",
        "com.app?x", "com.ap p", "com.äpp", "com.app%2F"})
    EXPECT_FALSE(is_valid_package_name(bad)) << bad;
}

TEST(PeerAddresses, HttpsOrThisMachine) {
  for (std::string_view good :
       {"https://oauth2.googleapis.com/token", "HTTPS://upload.example.com/a?b=c",
        "http://127.0.0.1:4000/x", "http://localhost/x", "http://[::1]:80/", "HTTP://127.0.0.1/x",
        "hTtP://LocalHost:8080/token", "http://127.0.0.1/x\\@other-host/",
        "http://127.0.0.1/token#@other-host", "http://127.0.0.1?@other-host"})
    EXPECT_TRUE(detail::acceptable_outside_url(good)) << good;
  for (std::string_view bad :
       {"http://example.com/x", "http://127.0.0.1.evil.com/", "http://localhost@evil.com/",
        "ftp://example.com", "https://", "file:///etc/passwd", "https://a b/",
        "https://x/\r\nHost: y", "//example.com", "http://127.0.0.2/", "127.0.0.1/token",
        // The transport reads "127.0.0.1\" as user info and connects to other-host.
        "http://127.0.0.1\\@other-host/token", "HTTP://127.0.0.1\\@other-host/token",
        "http://127.0.0.1%40other-host/token", "http://127.0.0.1:80@other-host/",
        "http://localhost.:4000/token", "http://[::1]@other-host/", "http://[::2]/", "http://[::1/",
        "http://[::ffff:7f00:1]/",
        // User info is refused even when the host is fine.
        "http://user@127.0.0.1/", "http://a%40b@127.0.0.1/", "http://u:p@localhost/",
        "http://@127.0.0.1/", "https://user:secret@oauth2.googleapis.com/token",
        "https://127.0.0.1\\@other-host/"})
    EXPECT_FALSE(detail::acceptable_outside_url(bad)) << bad;
}

// ---- Tokens ----------------------------------------------------------------------------------

class Tokens : public ::testing::Test {
 protected:
  // 2024-05-01T00:00:00Z
  runtime::FakeClock clock{runtime::SystemTime(std::chrono::seconds(1'714'521'600))};
  runtime::ScopedDefaultClock use_clock{clock};
};

TEST_F(Tokens, AppleTokenIsEs256WithRawSignatureAndTwentyMinutes) {
  TestKey key(TestKey::Type::P256);
  auto token = generate_apple_jwt("issuer-1", "KEY123", key.pem);
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token->find('='), std::string::npos);
  auto decoded = testing::decode_jwt(*token, key, true);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->signature_valid);
  EXPECT_EQ(decoded->signature_bytes, 64u);
  EXPECT_EQ(decoded->header, json::Json({{"alg", "ES256"}, {"typ", "JWT"}, {"kid", "KEY123"}}));
  EXPECT_EQ(decoded->claims, json::Json({{"iss", "issuer-1"},
                                         {"iat", 1'714'521'600},
                                         {"exp", 1'714'522'800},
                                         {"aud", "appstoreconnect-v1"}}));

  // Another key's public half does not verify it.
  TestKey other(TestKey::Type::P256);
  EXPECT_FALSE(testing::decode_jwt(*token, other, true)->signature_valid);
}

TEST_F(Tokens, AppleTokenNeedsAP256PrivateKey) {
  TestKey p384(TestKey::Type::P384);
  TestKey rsa(TestKey::Type::Rsa);
  for (const std::string& pem : {std::string("not a key"), p384.pem, rsa.pem, std::string()}) {
    auto token = generate_apple_jwt("i", "k", pem);
    ASSERT_FALSE(token);
    EXPECT_TRUE(token.error().starts_with("Invalid Apple P8 key: ")) << token.error();
    EXPECT_GT(token.error().size(), std::string_view("Invalid Apple P8 key: ").size());
  }
  // An encrypted key is refused, never answered with a passphrase prompt.
  auto encrypted = generate_apple_jwt(
      "i", "k",
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIBAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n");
  ASSERT_FALSE(encrypted);
  EXPECT_TRUE(encrypted.error().starts_with("Invalid Apple P8 key: "));
}

TEST(ServiceAccountKey, ReadsTheThreeMembersAndChecksTheTokenAddress) {
  auto account = parse_service_account(
      R"({"type":"service_account","client_email":"a@b.iam","private_key":"k",)"
      R"("token_uri":"https://oauth2.googleapis.com/token"})");
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(account->client_email, "a@b.iam");

  struct Case {
    std::string text, error_start;
  };
  const Case cases[] = {
      {R"({"client_email":"a","private_key":"k"})",
       "Invalid service account JSON: missing field `token_uri`"},
      {R"({"client_email":"a","private_key":"k","token_uri":7})",
       "Invalid service account JSON: invalid type: integer `7`, expected a string"},
      {R"({"client_email":"a","client_email":"b","private_key":"k","token_uri":"https://x/"})",
       "Invalid service account JSON: duplicate field `client_email`"},
      {"not json", "Invalid service account JSON: "},
      {R"({"client_email":"a","private_key":"k","token_uri":"http://attacker.example/token"})",
       "Invalid service account JSON: token_uri must be an https address"},
      {R"({"client_email":"a","private_key":"k","token_uri":"http://127.0.0.1\\@attacker.example/t"})",
       "Invalid service account JSON: token_uri must be an https address"},
  };
  for (const Case& c : cases) {
    auto bad = parse_service_account(c.text);
    ASSERT_FALSE(bad) << c.text;
    EXPECT_TRUE(bad.error().starts_with(c.error_start)) << bad.error();
  }
}

TEST_F(Tokens, GoogleAssertionNeedsAnRsaKeyAndSendsNothingWithoutOne) {
  TestKey ec(TestKey::Type::P256);
  ServiceAccount account{"svc@x.iam", ec.pem, "http://127.0.0.1:1/token"};
  auto token = get_google_access_token(account);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().starts_with("Invalid private key in service account: "))
      << token.error();
}

}  // namespace
}  // namespace kavrel::store_publish
