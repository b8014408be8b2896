// The publish command through the dispatcher: argument decoding, the empty list refused
// before the keychain is read, the store chosen by the first listing, and the publisher's
// result (a success-false result is a reply, not an error).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

#include "commands/command_env.h"
#include "logging/capture.h"
#include "platform/keychain.h"
#include "store_credentials/store_credentials.h"
#include "support/fake_http_server.h"
#include "support/isolated_keychain.h"
#include "support/scoped_env.h"

namespace kavrel::commands::testing {
namespace {

using test::Reply;

// A P-256 key in PKCS #8 PEM, made for this test process only.
std::string make_p256_pem() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

std::string listing(std::string_view store, std::string_view language) {
  return R"({"store":")" + std::string(store) + R"(","language":")" + std::string(language) +
         R"(","app_id":"123","app_name":"A","description":"D","subtitle":"S","keywords":"k",)"
         R"("promotional_text":"p","whats_new":"w","short_description":"s"})";
}

class PublishCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_secret_service()) GTEST_SKIP() << "no session bus (run under scripts/test)";
  }
  bool read_keychain() const {
    for (auto& call : keychain.calls())
      if (call.op == "get") return true;
    return false;
  }

  CommandEnv env;
  test::FakeHttpServer server;
  test::NoProxyEnv no_proxy;
  test::ScopedEnv asc{"KAVREL_HOST_APP_STORE_CONNECT", server.base_url()};
  test::ScopedEnv play{"KAVREL_HOST_ANDROID_PUBLISHER", server.base_url()};
  test::IsolatedKeychain keychain;
  platform::ScopedDefaultKeychain use_keychain{keychain};
  logging::CaptureGuard logs;
};

TEST_F(PublishCommand, RefusalsBeforeAnythingIsRead) {
  struct Case {
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {R"({"listings":[]})", "No listings to publish"},
      {R"({"listings":[)" + listing("Apple", "en") + "]}",
       "Unknown store: Apple. Use 'play' or 'apple'."},
      {R"({"listings":[{"store":"apple","language":"en","app_id":"1","app_name":"A",)"
       R"("description":"D","subtitle":"S","keywords":"k","promotional_text":"p",)"
       R"("short_description":"s"}]})",
       "invalid args `listings` for command `cmd_publish_to_store`: missing field `whats_new`"},
      {R"({"listings":{}})",
       "invalid args `listings` for command `cmd_publish_to_store`: invalid type: map, expected a "
       "sequence"},
      {R"({})",
       "invalid args `listings` for command `cmd_publish_to_store`: command cmd_publish_to_store "
       "missing required key listings"},
  };
  for (const Case& c : cases) {
    const auto answer = env.call("cmd_publish_to_store", c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.text, c.error);
  }
  EXPECT_FALSE(read_keychain());
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(PublishCommand, TheFirstListingChoosesTheStoreForAll) {
  keychain.plant(store_credentials::kKeychainService, "apple-issuer-id", "issuer");
  keychain.plant(store_credentials::kKeychainService, "apple-key-id", "KEY");
  keychain.plant(store_credentials::kKeychainService, "apple-p8-key", make_p256_pem());
  server.on(
      "GET", "/v1/apps/123/appInfos",
      Reply::json(R"({"data":[{"id":"info","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})"));
  server.on("GET", "/v1/appInfos/info/appInfoLocalizations", Reply::json(R"({"data":[]})"));
  server.on("POST", "/v1/appInfoLocalizations", Reply::json("{}", 201));
  server.on("GET", "/v1/apps/123/appStoreVersions", Reply::json(R"({"data":[]})"));

  const auto answer = env.call("cmd_publish_to_store", R"({"listings":[)" + listing("apple", "en") +
                                                           "," + listing("play", "de") + "]}");
  ASSERT_TRUE(answer.ok) << answer.text;
  // No editable version: a reply that says so, not an error.
  EXPECT_EQ(answer.text,
            R"({"success":false,"message":"No version in \"Prepare for Submission\" found. To )"
            "publish, go to App Store Connect \u2192 your app \u2192 click \\\"+ Version or "
            "Platform\\\" to create a new version, then try again.\"}");
  EXPECT_EQ(server.request_count("/v1/appInfoLocalizations"), 2u);  // both listings went there
  const auto second = json::parse(server.requests_to("/v1/appInfoLocalizations").at(1).body);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["data"]["attributes"]["locale"], "de-DE");
}

TEST_F(PublishCommand, PlayGoesToGooglePlay) {
  std::string play_listing = listing("play", "en");
  play_listing.replace(play_listing.find("123"), 3, "com.example.app");
  const auto answer = env.call("cmd_publish_to_store", R"({"listings":[)" + play_listing + "]}");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "Play Store credentials not configured. Add them in Settings.");
  EXPECT_TRUE(read_keychain());
}

}  // namespace
}  // namespace kavrel::commands::testing
