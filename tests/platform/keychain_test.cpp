// The keychain against a real Secret Service (scripts/test runs the tests on a private
// session bus with an unlocked gnome-keyring), and the in-memory stand-in.
//
// A locked keyring, a missing default keyring and an absent Secret Service are played in
// child runs of this test binary, each on a bus of its own, so that locking a keyring here
// can't disturb the other tests sharing the session's keyring.
#include "platform/keychain.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/memory_keychain.h"
#include "platform/process.h"
#include "support/support.h"

namespace kavrel::platform {
namespace {

namespace fs = std::filesystem;

// Which child scenario this process plays (set by the parent test), and where the child
// leaves word that every check passed.
constexpr const char* kChildVar = "KAVREL_KEYCHAIN_CHILD";
constexpr const char* kChildMarkVar = "KAVREL_KEYCHAIN_CHILD_MARK";

bool have_session_bus() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus != nullptr && *bus != '\0';
}

// A service name no other run shares, so parallel runs on one keyring never collide.
std::string unique_service(std::string_view what) {
  std::random_device rd;
  return "com.kavrel.test." + std::string(what) + "." + std::to_string(::getpid()) + "." +
         std::to_string(rd());
}

// The error of a result, or a default error when it succeeded (so comparisons fail).
template <class T>
KeychainError error_of(const KeychainResult<T>& result) {
  return result ? KeychainError{} : result.error();
}

bool is_child(std::string_view scenario) {
  const char* value = std::getenv(kChildVar);
  return value != nullptr && scenario == value;
}

void mark_child_done() {
  if (::testing::Test::HasFailure()) return;
  if (const char* mark = std::getenv(kChildMarkVar)) std::ofstream(mark) << "ok";
}

// Runs this binary's child test `scenario` through `prefix` (e.g. a dbus-run-session
// command line) and tells whether all its checks passed.
void run_child(std::string_view scenario, const std::vector<std::string>& env_args,
               const std::vector<std::string>& prefix) {
  test::TempDir dir("kavrel-keychain-child-");
  const fs::path mark = dir / "passed";
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::vector<std::string> args = {"-u",
                                   "DISPLAY",
                                   "-u",
                                   "KAVREL_KEYCHAIN_CHILD",
                                   std::string(kChildVar) + "=" + std::string(scenario),
                                   std::string(kChildMarkVar) + "=" + mark.string()};
  args.insert(args.end(), env_args.begin(), env_args.end());
  args.insert(args.end(), prefix.begin(), prefix.end());
  args.push_back(self.string());
  args.push_back("--gtest_filter=KeychainChild.*");
  auto child = Process::spawn("env", args);
  ASSERT_TRUE(child) << child.error();
  const ExitStatus status = child->wait();
  EXPECT_EQ(status.code, 0) << status.describe() << "\n" << child->stderr_tail();
  EXPECT_TRUE(fs::exists(mark)) << "the child's checks did not all pass:\n" << child->stderr_tail();
}

// ---- Real Secret Service ---------------------------------------------------------------------

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_session_bus()) GTEST_SKIP() << "no session bus (run under scripts/test)";
  }
  SecretServiceKeychain keychain;
  const std::string service = unique_service("keychain");
};

TEST_F(SecretServiceTest, StoresReadsReplacesAndDeletes) {
  ASSERT_TRUE(keychain.open(service, "alice"));
  auto missing = keychain.get_password(service, "alice");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, KeychainErrorKind::NotFound);

  ASSERT_TRUE(keychain.set_password(service, "alice", "first secret"));
  EXPECT_EQ(keychain.get_password(service, "alice"), "first secret");
  ASSERT_TRUE(keychain.set_password(service, "alice", "second secret"));
  EXPECT_EQ(keychain.get_password(service, "alice"), "second secret");

  ASSERT_TRUE(keychain.delete_password(service, "alice"));
  auto gone = keychain.get_password(service, "alice");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, KeychainErrorKind::NotFound);
  auto again = keychain.delete_password(service, "alice");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, KeychainErrorKind::NotFound);
  EXPECT_EQ(again.error().message, kKeychainNotFoundText);
}

TEST_F(SecretServiceTest, ServiceAndAccountTogetherNameOneItem) {
  const std::string other_service = unique_service("keychain-other");
  ASSERT_TRUE(keychain.set_password(service, "a", "service a"));
  ASSERT_TRUE(keychain.set_password(service, "b", "service b"));
  ASSERT_TRUE(keychain.set_password(other_service, "a", "other a"));
  EXPECT_EQ(keychain.get_password(service, "a"), "service a");
  EXPECT_EQ(keychain.get_password(service, "b"), "service b");
  EXPECT_EQ(keychain.get_password(other_service, "a"), "other a");

  ASSERT_TRUE(keychain.delete_password(service, "a"));
  EXPECT_FALSE(keychain.get_password(service, "a"));
  EXPECT_EQ(keychain.get_password(service, "b"), "service b");
  EXPECT_EQ(keychain.get_password(other_service, "a"), "other a");
  EXPECT_TRUE(keychain.delete_password(service, "b"));
  EXPECT_TRUE(keychain.delete_password(other_service, "a"));
}

TEST_F(SecretServiceTest, PasswordsComeBackByteForByte) {
  std::string pem = "-----BEGIN PRIVATE KEY-----\n";
  for (int i = 0; i < 2000; ++i) pem += "MIGTAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBHkwdwIBAQQg\n";
  pem += "-----END PRIVATE KEY-----\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"spaces", "   "},
      {"utf8",
       "Schl\xC3\xBC"
       "ssel \xE2\x9C\x93 \xF0\x9F\x94\x91"},
      {"json", R"({"client_email": "a@b.c", "private_key": "k\n"})"},
      {"long", pem},
  };
  for (const auto& [account, password] : cases) {
    SCOPED_TRACE(account);
    ASSERT_TRUE(keychain.set_password(service, account, password));
    EXPECT_EQ(keychain.get_password(service, account), password);
    EXPECT_TRUE(keychain.delete_password(service, account));
  }
}

TEST_F(SecretServiceTest, ItemsAreVisibleToOtherSecretServiceClients) {
  // Another client of the service (here libsecret's own lookup) finds what we stored under
  // the same attributes: the secret really lives in the keyring.
  ASSERT_TRUE(keychain.set_password(service, "shared", "s3cret"));
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>("shared"));
  GError* error = nullptr;
  gchar* found = secret_password_lookupv_sync(nullptr, attrs, nullptr, &error);
  g_hash_table_unref(attrs);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "s3cret");
  secret_password_free(found);
  EXPECT_TRUE(keychain.delete_password(service, "shared"));
}

TEST_F(SecretServiceTest, EntryThroughTheDefaultKeychain) {
  auto entry = KeychainEntry::open(service, "entry");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->service(), service);
  EXPECT_EQ(entry->account(), "entry");
  ASSERT_TRUE(entry->set_password("via entry"));
  EXPECT_EQ(keychain.get_password(service, "entry"), "via entry");
  EXPECT_EQ(entry->get_password(), "via entry");
  EXPECT_TRUE(entry->delete_password());
  EXPECT_FALSE(entry->get_password());
}

// ---- Names that can't name an item (both implementations) --------------------------------------

TEST(KeychainNames, UnusableNamesAreRefusedBeforeTheStoreIsAsked) {
  SecretServiceKeychain real;
  MemoryKeychain memory;
  const std::string nul_inside("a\0b", 3);
  const struct {
    std::string service, account, reason;
  } cases[] = {
      {"", "acc", "keychain service name is empty"},
      {"svc", "", "keychain account name is empty"},
      {nul_inside, "acc", "keychain service name contains a NUL character"},
      {"svc", nul_inside, "keychain account name contains a NUL character"},
      {"svc\xFF", "acc", "keychain service name is not valid UTF-8"},
      {"svc", "\xC0\xAF", "keychain account name is not valid UTF-8"},      // overlong
      {"svc", "\xED\xA0\x80", "keychain account name is not valid UTF-8"},  // surrogate
      {"svc", "\xE2\x9C", "keychain account name is not valid UTF-8"},      // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(invalid_entry_reason(c.service, c.account), c.reason);
    for (Keychain* keychain : std::initializer_list<Keychain*>{&real, &memory}) {
      const KeychainError expected{KeychainErrorKind::InvalidEntry, c.reason};
      EXPECT_EQ(error_of(keychain->open(c.service, c.account)), expected);
      EXPECT_EQ(error_of(keychain->set_password(c.service, c.account, "x")), expected);
      EXPECT_EQ(error_of(keychain->get_password(c.service, c.account)), expected);
      EXPECT_EQ(error_of(keychain->delete_password(c.service, c.account)), expected);
      auto entry = KeychainEntry::open(c.service, c.account, *keychain);
      ASSERT_FALSE(entry);
      EXPECT_EQ(entry.error(), expected);
    }
  }
  EXPECT_EQ(invalid_entry_reason("com.kavrel.cli-totp", "cli-totp-1700000000000"), std::nullopt);
  EXPECT_EQ(invalid_entry_reason("\xE2\x9C\x93", "\xF0\x9F\x94\x91"), std::nullopt);
}

// ---- A locked, a missing and an absent keyring (child runs) -------------------------------------

TEST(KeychainUnavailable, LockedKeyringIsRefusedWithoutAPrompt) {
  if (!have_session_bus()) GTEST_SKIP() << "no session bus (run under scripts/test)";
  run_child("locked", {}, {"dbus-run-session", "--", KAVREL_SOURCE_DIR "/scripts/with-keyring"});
}

TEST(KeychainUnavailable, NoDefaultKeyringIsRefusedWithoutAPrompt) {
  if (!have_session_bus()) GTEST_SKIP() << "no session bus (run under scripts/test)";
  // A bus whose Secret Service is started on demand with a fresh HOME and no keyring set up.
  test::TempDir home("kavrel-keychain-home-");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  run_child("no-default",
            {"HOME=" + home.str(), "XDG_DATA_HOME=" + (home / "data").string(),
             "XDG_RUNTIME_DIR=" + (home / "run").string()},
            {"dbus-run-session", "--"});
}

TEST(KeychainUnavailable, AbsentSecretServiceIsAClearError) {
  test::TempDir dir("kavrel-keychain-nobus-");
  run_child("absent", {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string()}, {});
}

TEST(KeychainChild, Locked) {
  if (!is_child("locked")) GTEST_SKIP() << "runs only as a child of LockedKeyring...";
  SecretServiceKeychain keychain;
  const std::string service = unique_service("locked");
  ASSERT_TRUE(keychain.set_password(service, "kept", "before the lock"));

  // Lock the default keyring, as the screen locker or a timeout would.
  GError* error = nullptr;
  SecretService* secret_service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(secret_service, nullptr) << error->message;
  SecretCollection* collection = secret_collection_for_alias_sync(
      secret_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* to_lock = g_list_append(nullptr, collection);
  ASSERT_EQ(secret_service_lock_sync(secret_service, to_lock, nullptr, nullptr, &error), 1);
  g_list_free(to_lock);
  g_object_unref(collection);
  g_object_unref(secret_service);

  const KeychainError locked{KeychainErrorKind::Locked, std::string(kKeychainLockedText)};
  EXPECT_TRUE(keychain.open(service, "kept"));  // reachable; the lock shows on use
  EXPECT_EQ(error_of(keychain.get_password(service, "kept")), locked);
  EXPECT_EQ(error_of(keychain.set_password(service, "kept", "replaced")), locked);
  EXPECT_EQ(error_of(keychain.set_password(service, "new", "x")), locked);
  EXPECT_EQ(error_of(keychain.delete_password(service, "kept")), locked);
  // Nothing under a name that was never stored: that is still just missing.
  EXPECT_EQ(keychain.get_password(service, "never").error().kind, KeychainErrorKind::NotFound);
  mark_child_done();
}

TEST(KeychainChild, NoDefault) {
  if (!is_child("no-default")) GTEST_SKIP() << "runs only as a child of NoDefaultKeyring...";
  SecretServiceKeychain keychain;
  const std::string service = unique_service("no-default");
  EXPECT_TRUE(keychain.open(service, "acc"));
  auto stored = keychain.set_password(service, "acc", "x");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, KeychainErrorKind::Unavailable);
  EXPECT_EQ(stored.error().message,
            "the Secret Service has no default keyring (set one up and unlock it first)");
  EXPECT_EQ(keychain.get_password(service, "acc").error().kind, KeychainErrorKind::NotFound);
  mark_child_done();
}

TEST(KeychainChild, Absent) {
  if (!is_child("absent")) GTEST_SKIP() << "runs only as a child of AbsentSecretService...";
  SecretServiceKeychain keychain;
  const std::string prefix = "Secret Service is not available: Could not connect: ";
  auto opened = keychain.open("svc", "acc");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, KeychainErrorKind::Unavailable);
  EXPECT_TRUE(opened.error().message.starts_with(prefix)) << opened.error().message;
  for (const KeychainError& error : {error_of(keychain.set_password("svc", "acc", "x")),
                                     error_of(keychain.get_password("svc", "acc")),
                                     error_of(keychain.delete_password("svc", "acc"))}) {
    EXPECT_EQ(error.kind, KeychainErrorKind::Unavailable);
    EXPECT_TRUE(error.message.starts_with(prefix)) << error.message;
  }
  auto entry = KeychainEntry::open("svc", "acc");  // the default keychain is the real one
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().kind, KeychainErrorKind::Unavailable);
  mark_child_done();
}

// ---- In memory and the process default -----------------------------------------------------

TEST(MemoryKeychain, BehavesLikeTheStoreAndPlaysFailures) {
  MemoryKeychain keychain;
  ASSERT_TRUE(keychain.set_password("svc", "acc", "one"));
  ASSERT_TRUE(keychain.set_password("svc", "acc", "two"));
  ASSERT_TRUE(keychain.set_password("svc2", "acc", "other"));
  EXPECT_EQ(keychain.get_password("svc", "acc"), "two");
  EXPECT_EQ(keychain.size(), 2u);
  EXPECT_EQ(keychain.get_password("svc", "nobody").error().kind, KeychainErrorKind::NotFound);

  keychain.set_locked(true);
  EXPECT_TRUE(keychain.open("svc", "acc"));
  EXPECT_EQ(keychain.get_password("svc", "acc").error().kind, KeychainErrorKind::Locked);
  EXPECT_EQ(keychain.set_password("svc", "acc", "three").error().kind, KeychainErrorKind::Locked);
  EXPECT_EQ(keychain.delete_password("svc", "acc").error().kind, KeychainErrorKind::Locked);
  keychain.set_locked(false);

  keychain.set_unavailable(true);
  EXPECT_EQ(keychain.open("svc", "acc").error().kind, KeychainErrorKind::Unavailable);
  EXPECT_EQ(keychain.get_password("svc", "acc").error().kind, KeychainErrorKind::Unavailable);
  keychain.set_unavailable(false);

  EXPECT_EQ(keychain.peek("svc", "acc"), "two");  // nothing changed while refusing
  ASSERT_TRUE(keychain.delete_password("svc", "acc"));
  EXPECT_EQ(keychain.delete_password("svc", "acc").error().kind, KeychainErrorKind::NotFound);
  EXPECT_EQ(keychain.peek("svc", "acc"), std::nullopt);
  EXPECT_EQ(keychain.size(), 1u);
}

TEST(DefaultKeychain, ReplacementsNestAndRestore) {
  Keychain& real = default_keychain();
  EXPECT_NE(dynamic_cast<SecretServiceKeychain*>(&real), nullptr);
  MemoryKeychain outer, inner;
  {
    ScopedDefaultKeychain use_outer(outer);
    EXPECT_EQ(&default_keychain(), &outer);
    {
      ScopedDefaultKeychain use_inner(inner);
      EXPECT_EQ(&default_keychain(), &inner);
      auto entry = KeychainEntry::open("svc", "acc");
      ASSERT_TRUE(entry);
      ASSERT_TRUE(entry->set_password("inner"));
    }
    EXPECT_EQ(&default_keychain(), &outer);
  }
  EXPECT_EQ(&default_keychain(), &real);
  EXPECT_EQ(inner.peek("svc", "acc"), "inner");
  EXPECT_EQ(outer.size(), 0u);
}

}  // namespace
}  // namespace kavrel::platform
