// The keychain commands: pass-throughs whose JSON and texts are what the page receives.
#include <gtest/gtest.h>

#include "commands/settings_page_commands.h"
#include "keychain_fixture.h"
#include "store_credentials/store_credentials.h"

namespace kavrel::commands::testing {
namespace {

using store_credentials::kKeychainService;

constexpr std::string_view kP8 = "-----BEGIN PRIVATE KEY-----\nMIGT\n-----END PRIVATE KEY-----\n";

std::string compact(const SettingsReply& reply) {
  EXPECT_TRUE(reply) << reply.error();
  return reply ? json::to_compact(*reply) : std::string();
}

class CredentialCommands : public KeychainTest {};

TEST_F(CredentialCommands, ApiKeySavedReadAndRemovedByTheEmptyKey) {
  EXPECT_EQ(compact(cmd_get_api_key()), R"("")");
  EXPECT_EQ(compact(cmd_save_api_key(" sk-abc ")), "null");
  EXPECT_EQ(keychain.peek(kKeychainService, "ai-api-key"), " sk-abc ");
  EXPECT_EQ(compact(cmd_get_api_key()), R"(" sk-abc ")");  // in clear, for the key field
  EXPECT_EQ(compact(cmd_save_api_key("")), "null");
  EXPECT_EQ(keychain.peek(kKeychainService, "ai-api-key"), std::nullopt);
  EXPECT_EQ(compact(cmd_get_api_key()), R"("")");
  EXPECT_EQ(compact(cmd_save_api_key("")), "null");  // nothing stored: still null
}

TEST_F(CredentialCommands, StatusWithNothingStored) {
  EXPECT_EQ(compact(cmd_get_store_credential_status()),
            R"({"play_store_configured":false,"apple_store_configured":false,)"
            R"("play_store_hint":"","apple_key_id_hint":"","apple_issuer_id_hint":""})");
}

TEST_F(CredentialCommands, StoreCredentialsSavedShownMaskedAndDeleted) {
  EXPECT_EQ(compact(cmd_save_play_store_credential(
                R"({"client_email":"ci@proj.iam.gserviceaccount.com","private_key":"pk"})")),
            "null");
  EXPECT_EQ(compact(cmd_save_apple_store_credential("69a6de70-03db-47e3-e053", "2X9R4HXF34", kP8)),
            "null");
  EXPECT_EQ(compact(cmd_get_store_credential_status()),
            R"({"play_store_configured":true,"apple_store_configured":true,)"
            R"("play_store_hint":"c***@p***.iam.gserviceaccount.com","apple_key_id_hint":"2X9***",)"
            R"("apple_issuer_id_hint":"69a6***...e053"})");

  EXPECT_EQ(compact(cmd_delete_play_store_credential()), "null");
  EXPECT_EQ(compact(cmd_delete_apple_store_credential()), "null");
  EXPECT_EQ(cmd_get_store_credential_status()->at("play_store_configured"), false);
  EXPECT_EQ(cmd_get_store_credential_status()->at("apple_store_configured"), false);
  EXPECT_EQ(compact(cmd_delete_apple_store_credential()), "null");  // again: still fine
}

TEST_F(CredentialCommands, ValidationAndKeychainTextsPassThroughUnchanged) {
  EXPECT_EQ(cmd_save_play_store_credential("[]").error(),
            "JSON key must contain 'client_email' and 'private_key' fields");
  EXPECT_EQ(cmd_save_apple_store_credential(" ", "k", kP8).error(), "Issuer ID is required");
  EXPECT_EQ(cmd_save_apple_store_credential("i", "", kP8).error(), "Key ID is required");
  EXPECT_EQ(cmd_save_apple_store_credential("i", "k", "-----BEGIN RSA PRIVATE KEY-----").error(),
            "P8 key must be a valid Apple private key (PEM format)");

  keychain.make_unavailable();
  const std::string init =
      "Keychain init error: Secret Service is not available: Could not "
      "connect: No such file or directory";
  EXPECT_EQ(cmd_save_api_key("sk").error(), init);
  EXPECT_EQ(cmd_delete_play_store_credential().error(), init);
  EXPECT_EQ(cmd_delete_apple_store_credential().error(), init);
  EXPECT_EQ(compact(cmd_get_api_key()), R"("")");  // reads never fail
  EXPECT_EQ(cmd_get_store_credential_status()->at("play_store_configured"), false);
}

}  // namespace
}  // namespace kavrel::commands::testing
