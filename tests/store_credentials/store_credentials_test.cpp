// The credentials against the real Secret Service (each test's items under a service of its
// own, see support/isolated_keychain.h): the one-account primitives, the validated saves in
// their order, byte-for-byte storage, a partial Apple save when a write fails, the status
// with its hints, a keychain that can't be reached, and logs that never hold a value.
#include "store_credentials/store_credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "logging/capture.h"
#include "platform/keychain.h"
#include "platform/process.h"
#include "support/isolated_keychain.h"
#include "support/temp_dir.h"

namespace kavrel::store_credentials {
namespace {

using test::IsolatedKeychain;

constexpr std::string_view kP8 =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGTAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBHkwdwIBAQQg\n"
    "-----END PRIVATE KEY-----\n";

class StoreCredentials : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_secret_service()) GTEST_SKIP() << "no session bus (run under scripts/test)";
  }

  std::optional<std::string> stored(std::string_view account) {
    return keychain.peek(kKeychainService, account);
  }
  void plant(std::string_view account, std::string_view value) {
    keychain.plant(kKeychainService, account, value);
  }
  // Whether anything but reads reached the keychain.
  bool wrote_anything() {
    for (const auto& call : keychain.calls()) {
      if (call.op == "set" || call.op == "delete") return true;
    }
    return false;
  }

  IsolatedKeychain keychain;
  platform::ScopedDefaultKeychain use_keychain{keychain};
  logging::CaptureGuard logs;
};

// ---- One account ---------------------------------------------------------------------------

TEST_F(StoreCredentials, PrimitivesWriteReadReplaceAndDeleteOneItemOfTheService) {
  EXPECT_EQ(read_credential("ai-api-key"), std::nullopt);
  ASSERT_TRUE(write_credential("ai-api-key", "first"));
  EXPECT_EQ(read_credential("ai-api-key"), "first");
  ASSERT_TRUE(write_credential("ai-api-key", "second"));
  EXPECT_EQ(read_credential("ai-api-key"), "second");
  EXPECT_EQ(read_credential("play-store-json-key"), std::nullopt);  // another account

  ASSERT_TRUE(delete_credential("ai-api-key"));
  EXPECT_EQ(read_credential("ai-api-key"), std::nullopt);
  EXPECT_FALSE(logs.find("Keychain entry not found, skipping delete"));

  // Every call names the one service.
  for (const auto& call : keychain.calls()) EXPECT_EQ(call.service, kKeychainService);
}

TEST_F(StoreCredentials, DeletingAMissingItemSucceedsWithAWarning) {
  ASSERT_TRUE(delete_credential("apple-key-id"));
  auto warning = logs.find("Keychain entry not found, skipping delete");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, logging::Level::Warn);
  EXPECT_EQ(warning->target, "kavrel::store_credentials");
}

TEST_F(StoreCredentials, DataThatIsNotUtf8ReadsAsMissing) {
  plant("ai-api-key", "sk-\xFF\xFE");
  EXPECT_EQ(read_credential("ai-api-key"), std::nullopt);
  EXPECT_EQ(read_api_key(), "");
}

TEST_F(StoreCredentials, AnUnreachableKeychainReadsAsEmptyAndRefusesWrites) {
  plant("ai-api-key", "sk-live");
  plant("play-store-json-key", R"({"client_email":"a@b.c","private_key":"k"})");
  keychain.make_unavailable();
  const std::string init =
      "Keychain init error: Secret Service is not available: Could not "
      "connect: No such file or directory";

  EXPECT_EQ(read_credential("ai-api-key"), std::nullopt);
  EXPECT_EQ(read_api_key(), "");
  EXPECT_EQ(read_play_store_key().error(),
            "Play Store credentials not configured. Add them in Settings.");
  EXPECT_EQ(read_apple_store_credentials().error(),
            "Apple Store Connect Issuer ID not configured. Add it in Settings.");
  EXPECT_EQ(get_credential_status(), CredentialStatus{});

  EXPECT_EQ(save_api_key("sk-new").error(), init);
  EXPECT_EQ(save_api_key("").error(), init);
  EXPECT_EQ(delete_play_store_credential().error(), init);
  EXPECT_EQ(save_apple_store_credential("issuer", "key", kP8).error(), init);
  // Nothing fell back anywhere: the stored items are as they were.
  EXPECT_EQ(stored("ai-api-key"), "sk-live");
}

TEST_F(StoreCredentials, ALockedKeyringFailsTheWriteWithItsOwnText) {
  keychain.fail("set", "ai-api-key",
                {platform::KeychainErrorKind::Locked, std::string(platform::kKeychainLockedText)});
  keychain.fail("delete", "ai-api-key",
                {platform::KeychainErrorKind::Locked, std::string(platform::kKeychainLockedText)});
  EXPECT_EQ(save_api_key("sk-1").error(),
            "Failed to store in keychain: " + std::string(platform::kKeychainLockedText));
  EXPECT_EQ(save_api_key("").error(),
            "Failed to delete keychain entry: " + std::string(platform::kKeychainLockedText));
}

// ---- AI key --------------------------------------------------------------------------------

TEST_F(StoreCredentials, ApiKeyIsStoredAsTypedAndTheEmptyKeyRemovesIt) {
  ASSERT_TRUE(save_api_key("  sk-with spaces \n"));
  EXPECT_EQ(read_api_key(), "  sk-with spaces \n");
  EXPECT_TRUE(logs.find("Saved AI API key to keychain"));

  ASSERT_TRUE(save_api_key("   "));  // only spaces: stored as they are
  EXPECT_EQ(stored("ai-api-key"), "   ");

  logs.clear();
  ASSERT_TRUE(save_api_key(""));
  EXPECT_EQ(stored("ai-api-key"), std::nullopt);
  EXPECT_EQ(read_api_key(), "");
  EXPECT_TRUE(logs.events_of("kavrel::store_credentials").empty());  // nothing else logged

  ASSERT_TRUE(save_api_key(""));  // nothing stored: still fine, with the warning
  EXPECT_TRUE(logs.find("Keychain entry not found, skipping delete"));
}

// ---- Google Play ---------------------------------------------------------------------------

TEST_F(StoreCredentials, PlayKeyIsValidatedBeforeTheKeychainIsTouched) {
  const std::string must = "JSON key must contain 'client_email' and 'private_key' fields";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not json", "Invalid JSON: " + json::parse("not json").error()},
      {"", "Invalid JSON: " + json::parse("").error()},
      {R"({"client_email": "a@b.c",})",
       "Invalid JSON: " + json::parse(R"({"client_email": "a@b.c",})").error()},
      {R"([{"client_email": "a", "private_key": "b"}])", must},
      {R"("client_email private_key")", must},
      {"42", must},
      {R"({"client_email": "a@b.c"})", must},
      {R"({"private_key": "k"})", must},
      {R"({"CLIENT_EMAIL": "a", "private_key": "k"})", must},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto saved = save_play_store_credential(c.text);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_FALSE(wrote_anything());
  EXPECT_EQ(stored("play-store-json-key"), std::nullopt);
}

TEST_F(StoreCredentials, PlayKeyIsStoredByteForByte) {
  // White space, member order, escapes and a null email all survive unchanged.
  const std::string texts[] = {
      "{\n  \"type\": \"service_account\",\n  \"private_key\": \"-----BEGIN PRIVATE "
      "KEY-----\\nAB\\n\",\n"
      "  \"client_email\": \"ci@proj.iam.gserviceaccount.com\"\n}\n",
      R"(  {"client_email":null,"private_key":1}  )",
      R"({"private_key":"k","client_email":"\u00e9@x.y","extra":[1,2]})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(save_play_store_credential(text));
    EXPECT_EQ(stored("play-store-json-key"), text);
    EXPECT_EQ(read_play_store_key(), text);
  }
  EXPECT_TRUE(logs.find("Saved Play Store service account JSON key to keychain"));

  ASSERT_TRUE(delete_play_store_credential());
  EXPECT_TRUE(logs.find("Deleted Play Store credential from keychain"));
  EXPECT_EQ(read_play_store_key().error(),
            "Play Store credentials not configured. Add them in Settings.");
  ASSERT_TRUE(delete_play_store_credential());  // never saved (any more): still fine
}

// ---- App Store Connect -----------------------------------------------------------------------

TEST_F(StoreCredentials, AppleSaveChecksIssuerThenKeyIdThenThePemHeader) {
  struct Case {
    std::string issuer, key_id, p8, error;
  };
  const std::string p8_error = "P8 key must be a valid Apple private key (PEM format)";
  const std::vector<Case> cases = {
      {"", "", "", "Issuer ID is required"},
      {" \t\n\u3000", "KEY", std::string(kP8), "Issuer ID is required"},  // Unicode blanks
      {"issuer", "", "", "Key ID is required"},
      {"issuer", "\u2003 ", std::string(kP8), "Key ID is required"},
      {"issuer", "KEY", "", p8_error},
      {"issuer", "KEY", "-----BEGIN RSA PRIVATE KEY-----\nAB\n-----END RSA PRIVATE KEY-----",
       p8_error},
      {"issuer", "KEY", "-----BEGIN EC PRIVATE KEY-----\nAB\n-----END EC PRIVATE KEY-----",
       p8_error},
      {"issuer", "KEY",
       "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAB\n-----END ENCRYPTED PRIVATE KEY-----", p8_error},
      {"issuer", "KEY", "begin private key", p8_error},  // case matters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issuer + "|" + c.key_id + "|" + c.p8);
    auto saved = save_apple_store_credential(c.issuer, c.key_id, c.p8);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_FALSE(wrote_anything());
}

TEST_F(StoreCredentials, AppleSaveStoresTheThreeItemsUnchangedInOrder) {
  // Only the header line is looked for: body and closing line are the store's concern.
  const std::string p8 = "junk before\n-----BEGIN PRIVATE KEY-----\nnot base64 at all";
  ASSERT_TRUE(save_apple_store_credential("  69a6de70-03db-47e3  ", " 2X9R4HXF34 ", p8));
  EXPECT_EQ(stored("apple-issuer-id"), "  69a6de70-03db-47e3  ");
  EXPECT_EQ(stored("apple-key-id"), " 2X9R4HXF34 ");
  EXPECT_EQ(stored("apple-p8-key"), p8);
  EXPECT_TRUE(logs.find("Saved Apple Store Connect credentials to keychain"));

  std::vector<std::string> written;
  for (const auto& call : keychain.calls()) {
    if (call.op == "set") written.push_back(call.account);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"apple-issuer-id", "apple-key-id", "apple-p8-key"}));

  auto read = read_apple_store_credentials();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (AppleStoreCredentials{"  69a6de70-03db-47e3  ", " 2X9R4HXF34 ", p8}));
}

TEST_F(StoreCredentials, AFailedAppleWriteLeavesTheEarlierItemsWritten) {
  ASSERT_TRUE(save_apple_store_credential("old-issuer", "OLDKEY", kP8));
  logs.clear();
  keychain.fail("set", "apple-key-id");
  auto saved = save_apple_store_credential("new-issuer", "NEWKEY", std::string(kP8) + "new");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to store in keychain: injected failure");
  EXPECT_EQ(stored("apple-issuer-id"), "new-issuer");  // written before the failure
  EXPECT_EQ(stored("apple-key-id"), "OLDKEY");         // the failed write
  EXPECT_EQ(stored("apple-p8-key"), kP8);              // never reached
  EXPECT_FALSE(logs.find("Saved Apple Store Connect credentials to keychain"));
}

TEST_F(StoreCredentials, AppleReadNamesTheFirstMissingPart) {
  EXPECT_EQ(read_apple_store_credentials().error(),
            "Apple Store Connect Issuer ID not configured. Add it in Settings.");
  plant("apple-issuer-id", "69a6de70-03db-47e3-e053-5b8c7c11a4d1");
  EXPECT_EQ(read_apple_store_credentials().error(),
            "Apple Store Connect Key ID not configured. Add it in Settings.");
  const CredentialStatus partial = get_credential_status();
  EXPECT_FALSE(partial.apple_store_configured);
  EXPECT_EQ(partial.apple_issuer_id_hint, "69a6***...a4d1");
  EXPECT_EQ(partial.apple_key_id_hint, "");

  plant("apple-key-id", "2X9R4HXF34");
  EXPECT_EQ(read_apple_store_credentials().error(),
            "Apple Store Connect P8 key not configured. Add it in Settings.");
  plant("apple-p8-key", "");  // an empty item is still an item
  EXPECT_TRUE(read_apple_store_credentials());
  EXPECT_TRUE(get_credential_status().apple_store_configured);
}

TEST_F(StoreCredentials, AppleDeleteGoesInOrderAndStopsAtTheFirstFailure) {
  ASSERT_TRUE(delete_apple_store_credential());  // nothing saved: fine
  EXPECT_TRUE(logs.find("Deleted Apple Store Connect credentials from keychain"));

  ASSERT_TRUE(save_apple_store_credential("issuer-1234", "KEY1", kP8));
  logs.clear();
  keychain.fail("delete", "apple-key-id");
  EXPECT_EQ(delete_apple_store_credential().error(),
            "Failed to delete keychain entry: injected failure");
  EXPECT_EQ(stored("apple-issuer-id"), std::nullopt);  // deleted before the failure
  EXPECT_EQ(stored("apple-key-id"), "KEY1");
  EXPECT_EQ(stored("apple-p8-key"), kP8);
  EXPECT_FALSE(logs.find("Deleted Apple Store Connect credentials from keychain"));
}

// ---- Status and hints ----------------------------------------------------------------------

TEST_F(StoreCredentials, StatusWithNothingStored) {
  EXPECT_EQ(get_credential_status(), CredentialStatus{});
}

TEST_F(StoreCredentials, StatusReadsEveryItemAndMasksWhatItShows) {
  plant("play-store-json-key",
        R"({"client_email":"deploy@my-project.iam.gserviceaccount.com","private_key":"k"})");
  plant("apple-issuer-id", "69a6de70-03db-47e3-e053-5b8c7c11a4d1");
  plant("apple-key-id", "2X9R4HXF34");
  plant("apple-p8-key", std::string(kP8));
  const CredentialStatus status = get_credential_status();
  EXPECT_EQ(status, (CredentialStatus{true, true, "d***@m***.iam.gserviceaccount.com", "2X9***",
                                      "69a6***...a4d1"}));

  std::vector<std::string> reads;
  for (const auto& call : keychain.calls()) {
    if (call.op == "get") reads.push_back(call.account);
  }
  EXPECT_EQ(reads, (std::vector<std::string>{"play-store-json-key", "apple-issuer-id",
                                             "apple-key-id", "apple-p8-key"}));
}

TEST_F(StoreCredentials, PlayHintNeedsAJsonObjectWithAStringEmail) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json at all", ""},
      {R"(["client_email"])", ""},
      {R"({"client_email": null, "private_key": "k"})", ""},
      {R"({"client_email": 7})", ""},
      {R"({"private_key": "k"})", ""},
      {R"({"client_email": "ab@cd.ef"})", "a***@c***.ef"},
  };
  for (const auto& [text, hint] : cases) {
    SCOPED_TRACE(text);
    plant("play-store-json-key", text);
    const CredentialStatus status = get_credential_status();
    EXPECT_TRUE(status.play_store_configured);  // readable is configured, whatever it holds
    EXPECT_EQ(status.play_store_hint, hint);
  }
}

TEST(Hints, EmailKeyIdAndIssuerIdAreMaskedByCharacters) {
  const std::pair<std::string, std::string> emails[] = {
      {"no-at-sign", "***"},
      {"", "***"},
      {"a@localhost", "***@***"},  // one-character local part, domain without a dot
      {"ab@localhost", "a***@***"},
      {"ab@x.example.com", "a***@***.example.com"},  // one-character label
      {"ab@.com", "a***@***.com"},
      {"jane@example.com", "j***@e***.com"},
      {"a@b@c.d", "***@b***.d"},  // the first "@" splits; "b@c" is one label
      {"ab@cd.", "a***@c***."},
      {"éé@üx.de", "é***@ü***.de"},  // whole characters, never a cut byte
      {"😀x@日本.jp", "😀***@日***.jp"},
      {"é@ü.de", "***@***.de"},  // one character each, though two bytes
  };
  for (const auto& [email, hint] : emails) EXPECT_EQ(mask_email(email), hint) << email;

  const std::pair<std::string, std::string> key_ids[] = {
      {"", "***"},    {"ABC", "***"},     {"ABCD", "ABC***"}, {"2X9R4HXF34", "2X9***"},
      {"ééé", "***"}, {"éééé", "ééé***"},
  };
  for (const auto& [id, hint] : key_ids) EXPECT_EQ(mask_key_id(id), hint) << id;

  const std::pair<std::string, std::string> issuers[] = {
      {"", "***"},
      {"12345678", "***"},
      {"123456789", "1234***...6789"},
      {"ééééxéééé", "éééé***...éééé"},
      {"éééééééé", "***"},  // eight characters in sixteen bytes
  };
  for (const auto& [id, hint] : issuers) EXPECT_EQ(mask_issuer_id(id), hint) << id;
}

// ---- No Secret Service at all ----------------------------------------------------------------

// A child run of this binary on a bus address where nothing listens, with the process's real
// keychain: every read finds nothing, every write and delete says why, nothing falls back.
constexpr const char* kChildVar = "KAVREL_STORE_CREDENTIALS_CHILD_MARK";

TEST(NoSecretService, ReadsAreEmptyAndWritesFailWithTheInitError) {
  test::TempDir dir("kavrel-credentials-nobus-");
  const std::filesystem::path mark = dir / "passed";
  auto child = platform::Process::spawn(
      "env", {"-u", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string(),
              std::string(kChildVar) + "=" + mark.string(),
              std::filesystem::read_symlink("/proc/self/exe").string(),
              "--gtest_filter=NoSecretServiceChild.*"});
  ASSERT_TRUE(child) << child.error();
  const platform::ExitStatus status = child->wait();
  EXPECT_EQ(status.code, 0) << status.describe() << "\n" << child->stderr_tail();
  EXPECT_TRUE(std::filesystem::exists(mark)) << child->stderr_tail();
}

TEST(NoSecretServiceChild, Checks) {
  const char* mark = std::getenv(kChildVar);
  if (mark == nullptr) GTEST_SKIP() << "runs only as a child of NoSecretService...";
  const std::string init = "Keychain init error: Secret Service is not available: ";
  EXPECT_EQ(read_credential("ai-api-key"), std::nullopt);
  EXPECT_EQ(read_api_key(), "");
  EXPECT_EQ(read_play_store_key().error(),
            "Play Store credentials not configured. Add them in Settings.");
  EXPECT_EQ(read_apple_store_credentials().error(),
            "Apple Store Connect Issuer ID not configured. Add it in Settings.");
  EXPECT_EQ(get_credential_status(), CredentialStatus{});
  for (const Status& failed :
       {save_api_key("sk-1"), save_api_key(""),
        save_play_store_credential(R"({"client_email":"a","private_key":"b"})"),
        delete_play_store_credential(), save_apple_store_credential("i", "k", kP8),
        delete_apple_store_credential(), write_credential("x", "y"), delete_credential("x")}) {
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with(init)) << failed.error();
  }
  if (!::testing::Test::HasFailure()) std::ofstream(mark) << "ok";
}

// ---- Secrets stay secret -------------------------------------------------------------------

TEST_F(StoreCredentials, NoValueReachesALogLineOrAnErrorText) {
  const std::string ai_key = "sk-AIKEYSECRET";
  const std::string email = "SECRETMAIL@example.com";
  const std::string play =
      R"({"client_email":")" + email + R"(","private_key":"PLAYPRIVATESECRET"})";
  const std::string p8 = std::string(kP8) + "P8SECRETBODY";
  ASSERT_TRUE(save_api_key(ai_key));
  ASSERT_TRUE(save_play_store_credential(play));
  ASSERT_TRUE(save_apple_store_credential("ISSUERSECRET1", "KEYIDSECRET", p8));
  (void)get_credential_status();
  keychain.fail("set", "*");
  std::vector<std::string> errors = {
      save_api_key(ai_key).error(),
      save_play_store_credential(play).error(),
      save_apple_store_credential("ISSUERSECRET1", "KEYIDSECRET", p8).error(),
      save_play_store_credential(R"({"client_email":"x","private_key":"PLAYPRIVATESECRET")")
          .error(),
  };
  ASSERT_TRUE(delete_play_store_credential());
  ASSERT_TRUE(delete_apple_store_credential());
  ASSERT_TRUE(save_api_key(""));

  for (const std::string secret : {"AIKEYSECRET", "SECRETMAIL", "PLAYPRIVATESECRET", "ISSUERSECRET",
                                   "KEYIDSECRET", "P8SECRETBODY"}) {
    EXPECT_FALSE(logs.contains(secret)) << secret;
    for (const auto& error : errors) EXPECT_EQ(error.find(secret), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kavrel::store_credentials
