// Registered command-line clients: the secret shown once, references that stay unique
// within one millisecond, the listing without secrets, and revoking.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "commands/settings_page_commands.h"
#include "db/database.h"
#include "keychain_fixture.h"
#include "runtime/fakes.h"
#include "support/temp_dir.h"
#include "totp_auth/totp_auth.h"

namespace kavrel::commands::testing {
namespace {

using totp_auth::kKeychainService;

// 2024-03-01T12:00:00.123Z
constexpr std::int64_t kMillis = 1'709'294'400'123;

// Fixture with a database in a temporary directory and a clock that stands still until a test
// moves it. References are made from the clock's milliseconds, so the tests can say in advance
// which keychain item a client will get.
class ClientCommands : public KeychainTest {
 protected:
  void SetUp() override {
    KeychainTest::SetUp();
    // A skip in the base SetUp returns from that function alone; without this check the database
    // would still be opened for a test that will not run.
    if (IsSkipped()) return;
    auto opened = db::Database::init(dir.path());
    ASSERT_TRUE(opened) << opened.error().message;
    database.emplace(std::move(*opened));
  }

  // On failure the test is marked as failed and a null value comes back, which the is_object check
  // in the first test stops at.
  json::OrderedJson create(std::string_view name) {
    auto reply = cmd_create_cli_client(*database, name);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : json::OrderedJson();
  }
  json::OrderedJson list() {
    auto reply = cmd_list_cli_clients(*database);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : json::OrderedJson::array();
  }
  // Whether `secret` makes the codes the access gate accepts for `ref` now.
  bool code_matches(const std::string& ref, const std::string& secret) {
    // Makes the current code from the secret and passes it to verify_otp under the reference. It
    // matches when the keychain item of that reference holds this very secret.
    auto key = totp_auth::base32_decode(secret);
    if (!key) return false;
    const auto step = totp_auth::time_step(clock.now());
    auto matched = totp_auth::verify_otp(ref, totp_auth::totp_code(*key, *step));
    // A match for a neighbouring time step is not enough; the step must be the clock's own.
    return matched && *matched == step;
  }

  // Declared before the database so that it is destroyed after it, and the directory outlives the
  // open files. In the same way `clock` must stay above `use_clock`.
  test::TempDir dir{"kavrel-clients-"};
  std::optional<db::Database> database;
  runtime::FakeClock clock{runtime::SystemTime(std::chrono::milliseconds(kMillis))};
  runtime::ScopedDefaultClock use_clock{clock};
};

TEST_F(ClientCommands, CreateShowsTheSecretOnceAndListShowsTheRowWithoutIt) {
  const json::OrderedJson created = create("ci runner");
  ASSERT_TRUE(created.is_object());
  // Collected in the order of the reply, which OrderedJson keeps, so the order of the keys is
  // checked too.
  std::vector<std::string> keys;
  for (const auto& [key, value] : created.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "secret", "created_at"}));
  EXPECT_EQ(created["name"], "ci runner");
  const std::string secret = created["secret"];
  // Base32 carries 5 bits in a character, so 32 characters are 160 bits, or 20 bytes, and need no
  // "=" padding.
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);

  const std::string ref = "cli-totp-" + std::to_string(kMillis);
  EXPECT_EQ(keychain.peek(kKeychainService, ref), secret);
  EXPECT_TRUE(code_matches(ref, secret));

  const json::OrderedJson listed = list();
  ASSERT_EQ(listed.size(), 1u);
  // The whole row as text, which would show any extra field. last_used_step is still 0 after the
  // code check above: verifying a code does not record its step.
  EXPECT_EQ(json::to_compact(listed[0]), R"({"id":)" + created["id"].dump() +
                                             R"(,"name":"ci runner","keychain_ref":")" + ref +
                                             R"(","last_used_step":0,"created_at":")" +
                                             created["created_at"].get<std::string>() + R"("})");
  EXPECT_EQ(created["created_at"].get<std::string>().size(), 19u);  // "YYYY-MM-DD HH:MM:SS"
  EXPECT_EQ(json::to_compact(listed).find(secret), std::string::npos);
  EXPECT_FALSE(logs.contains(secret));
}

TEST_F(ClientCommands, ClientsOfTheSameMillisecondGetReferencesOfTheirOwn) {
  // The clock stands still: each client would otherwise take the same reference, and the
  // second secret would replace the first one's in the keychain.
  const json::OrderedJson a = create("a");
  const json::OrderedJson b = create("b");
  const json::OrderedJson c = create("");  // any name, the empty one too
  // With the clock at ...123, the clients get ...123, ...124 and ...125: a reference that is held
  // moves the next client on by one millisecond.
  const std::string refs[] = {"cli-totp-" + std::to_string(kMillis),
                              "cli-totp-" + std::to_string(kMillis + 1),
                              "cli-totp-" + std::to_string(kMillis + 2)};
  const std::string secrets[] = {a["secret"], b["secret"], c["secret"]};
  EXPECT_EQ(std::set<std::string>(std::begin(secrets), std::end(secrets)).size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(refs[i]);
    EXPECT_EQ(keychain.peek(kKeychainService, refs[i]), secrets[i]);
    EXPECT_TRUE(code_matches(refs[i], secrets[i]));  // every client's codes still work
  }

  // Newest first (the same second: the newest row first).
  const json::OrderedJson listed = list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["name"], "");
  EXPECT_EQ(listed[0]["keychain_ref"], refs[2]);
  EXPECT_EQ(listed[1]["keychain_ref"], refs[1]);
  EXPECT_EQ(listed[2]["keychain_ref"], refs[0]);

  // A freed reference may be taken again; a held one never.
  ASSERT_TRUE(cmd_revoke_cli_client(*database, a["id"]));
  const json::OrderedJson d = create("d");
  // The clock still reads ...123, so the search starts there and finds it free. The first entry of
  // the list is "d", the newest row.
  EXPECT_EQ(list()[0]["keychain_ref"], refs[0]);
  EXPECT_TRUE(code_matches(refs[0], d["secret"]));
  // Reusing the freed reference must leave the secrets of the other clients alone.
  EXPECT_TRUE(code_matches(refs[1], secrets[1]));

  clock.advance(std::chrono::milliseconds(5));
  create("e");
  // The clock now reads ...128, past every held reference, so it is used unchanged.
  EXPECT_EQ(list()[0]["keychain_ref"], "cli-totp-" + std::to_string(kMillis + 5));
}

TEST_F(ClientCommands, RevokeDeletesTheRowAndTheSecret) {
  const json::OrderedJson created = create("laptop");
  const std::string ref = "cli-totp-" + std::to_string(kMillis);
  auto revoked = cmd_revoke_cli_client(*database, created["id"]);
  ASSERT_TRUE(revoked) << revoked.error();
  EXPECT_EQ(json::to_compact(*revoked), "null");
  EXPECT_TRUE(list().empty());
  // The secret has to go with the row, or an item no client refers to would stay in the keychain.
  EXPECT_EQ(keychain.peek(kKeychainService, ref), std::nullopt);
}

TEST_F(ClientCommands, RevokeOfAClientWhoseSecretIsGoneStillSucceeds) {
  const json::OrderedJson created = create("laptop");
  // Removes the item behind the command's back. Revoking treats a missing secret as already
  // deleted, otherwise such a client could never be revoked without an error.
  ASSERT_TRUE(keychain.delete_password(kKeychainService, "cli-totp-" + std::to_string(kMillis)));
  EXPECT_TRUE(cmd_revoke_cli_client(*database, created["id"]));
  EXPECT_TRUE(list().empty());
}

TEST_F(ClientCommands, RevokeOfAnUnknownIdTouchesNoKeychainItem) {
  create("kept");
  // Drops the calls made by creating "kept", so that what is recorded below comes from the revoke
  // alone.
  keychain.clear_calls();
  // The row is looked up first, since it holds the reference. With no row the command ends there
  // and the keychain is not called.
  EXPECT_EQ(cmd_revoke_cli_client(*database, 999).error(), "DB error: Query returned no rows");
  EXPECT_TRUE(keychain.calls().empty());
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(ClientCommands, AKeychainFailureCreatesNoClient) {
  keychain.make_unavailable();
  EXPECT_EQ(cmd_create_cli_client(*database, "x").error(),
            "Keychain init error: Secret Service is not available: Could not connect: No such "
            "file or directory");
  // A client without a stored secret could never log in, so a failed keychain must leave no row
  // behind.
  EXPECT_TRUE(list().empty());
}

TEST_F(ClientCommands, ASecretStoreFailurePassesItsTextAndCreatesNoClient) {
  // Fails the write of exactly the reference the client will get, which the still clock makes
  // known in advance.
  keychain.fail("set", "cli-totp-" + std::to_string(kMillis));
  EXPECT_EQ(cmd_create_cli_client(*database, "x").error(),
            "Failed to store secret in keychain: injected failure");
  EXPECT_TRUE(list().empty());
}

TEST_F(ClientCommands, ARevokeWhoseSecretCantBeDeletedReportsItAfterTheRowIsGone) {
  const json::OrderedJson created = create("x");
  keychain.fail("delete", "cli-totp-" + std::to_string(kMillis));
  // A failed delete is reported, unlike a secret that is already missing. The row is gone all the
  // same, so a second revoke of the id would find no client.
  EXPECT_EQ(cmd_revoke_cli_client(*database, created["id"]).error(),
            "Failed to delete keychain entry: injected failure");
  EXPECT_TRUE(list().empty());
}

}  // namespace
}  // namespace kavrel::commands::testing
