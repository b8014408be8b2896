// The access gate against a real database in a temporary HOME, with the in-memory keychain
// and an injected clock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/auth.h"
#include "cli/otp_refusals.h"
#include "db/database.h"
#include "gate_env.h"
#include "logging/capture.h"
#include "platform/keychain.h"
#include "platform/memory_keychain.h"
#include "runtime/fakes.h"
#include "settings/settings.h"
#include "support/support.h"
#include "totp_auth/totp_auth.h"

namespace kavrel::cli {
namespace {

namespace fs = std::filesystem;
using test::exec_sql;

constexpr std::int64_t kNow = 1'111'111'109;  // RFC 6238 time; code 081804 for the RFC key
constexpr std::uint64_t kStep = kNow / 30;

class Gate : public ::testing::Test {
 protected:
  void SetUp() override { clock.set_now(runtime::SystemTime(std::chrono::seconds(kNow))); }

  fs::path db_file() const { return data_dir / "kavrel.db"; }

  void write_settings(const std::string& json) const {
    fs::create_directories(data_dir);
    std::ofstream(data_dir / "settings.json") << json;
  }

  db::Database open_db() {
    auto database = db::Database::init(data_dir);
    EXPECT_TRUE(database) << database.error().message;
    return std::move(*database);
  }

  // Registers a client the way the window application does: secret first, then the row.
  // `created_at` fixes the order among clients (newest first).
  std::uint64_t add_client(const std::string& ref, const std::string& secret,
                           const std::string& created_at) {
    EXPECT_TRUE(keychain.set_password(totp_auth::kKeychainService, ref, secret));
    auto id = open_db().insert_cli_client("client " + ref, ref);
    EXPECT_TRUE(id);
    exec_sql(db_file(), "UPDATE cli_clients SET created_at = '" + created_at +
                            "' WHERE id = " + std::to_string(*id));
    return static_cast<std::uint64_t>(*id);
  }

  std::uint64_t step_of(std::uint64_t id) {
    auto clients = open_db().list_cli_clients();
    EXPECT_TRUE(clients);
    for (const auto& client : clients.value_or(std::vector<db::CliClient>{})) {
      if (client.id == id) return client.last_used_step;
    }
    ADD_FAILURE() << "no client " << id;
    return 0;
  }

  std::uint64_t current_step() const { return *totp_auth::time_step(clock.now()); }

  static std::string code(const std::string& secret, std::uint64_t step) {
    return totp_auth::totp_code(*totp_auth::base32_decode(secret), step);
  }

  test::TempHome home;
  const fs::path data_dir = settings::app_data_dir();
  platform::MemoryKeychain keychain;
  platform::ScopedDefaultKeychain use_keychain{keychain};
  runtime::FakeClock clock;
  runtime::ScopedDefaultClock use_clock{clock};

  // The RFC 6238 key, and a second client's secret.
  const std::string secret_a = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  const std::string secret_b = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
};

std::string refusal(std::string_view text) { return std::string(text); }

TEST_F(Gate, AccessControlOffPassesWithoutLookingAtCodeOrDatabase) {
  write_settings(R"({"cliAuthEnabled": false})");
  EXPECT_TRUE(verify_cli_auth(std::nullopt));
  EXPECT_TRUE(verify_cli_auth("not a code"));
  EXPECT_FALSE(fs::exists(db_file()));
}

TEST_F(Gate, AccessControlIsOnByDefaultAndWantsACode) {
  for (const std::string settings : {"", R"({"cliAuthEnabled": true})", "not json"}) {
    SCOPED_TRACE(settings);
    if (!settings.empty()) write_settings(settings);
    EXPECT_EQ(verify_cli_auth(std::nullopt).error(), refusal(kOtpMissingText));
    EXPECT_FALSE(fs::exists(db_file()));  // refused before the database is opened
  }
}

TEST_F(Gate, WithoutRegisteredClientsEveryCodeIsRefused) {
  for (const std::string given : {"", "081804", "123456", "anything"}) {
    EXPECT_EQ(verify_cli_auth(given).error(), refusal(kNoClientsText));
  }
  // A secret in the keychain without a client row opens nothing either.
  ASSERT_TRUE(keychain.set_password(totp_auth::kKeychainService, "cli-totp-orphan", secret_a));
  EXPECT_EQ(verify_cli_auth(code(secret_a, kStep)).error(), refusal(kNoClientsText));
}

TEST_F(Gate, FreshCodePassesOnceThenIsUsedThenTooOld) {
  const auto id = add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  const std::string now_code = code(secret_a, kStep);
  ASSERT_EQ(now_code, "081804");

  EXPECT_TRUE(verify_cli_auth(now_code));
  EXPECT_EQ(step_of(id), kStep);
  EXPECT_EQ(verify_cli_auth(now_code).error(), refusal(kOtpUsedText));

  clock.advance(std::chrono::seconds(2 * 30));  // still inside the window
  EXPECT_EQ(verify_cli_auth(now_code).error(), refusal(kOtpUsedText));
  clock.advance(std::chrono::seconds(30));  // three steps on: no longer matches at all
  EXPECT_EQ(verify_cli_auth(now_code).error(), refusal(kOtpInvalidText));
  EXPECT_EQ(step_of(id), kStep);
}

TEST_F(Gate, EarlierStepsPassOnlyUntilALaterOneWasAccepted) {
  const auto id = add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  const struct {
    std::int64_t offset;
    bool passes;
  } sequence[] = {
      {-2, true},  {-1, true}, {-2, false}, {+1, true},  {0, false},
      {-1, false}, {+2, true}, {+2, false}, {+3, false},
  };
  std::uint64_t last = 0;
  for (const auto& [offset, passes] : sequence) {
    SCOPED_TRACE(offset);
    const std::uint64_t step = kStep + static_cast<std::uint64_t>(offset);
    auto result = verify_cli_auth(code(secret_a, step));
    if (passes) {
      EXPECT_TRUE(result) << result.error();
      last = step;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), refusal(offset == 3 ? kOtpInvalidText : kOtpUsedText));
    }
    EXPECT_EQ(step_of(id), last);
  }
}

TEST_F(Gate, MalformedCodesAreInvalidAndUseNothingUp) {
  const auto id = add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  const std::string cases[] = {
      "",
      " 081804",
      "081804 ",
      "081 804",
      "81804",
      "0818045",
      "0081804",
      "08180",
      "ABCDEF",
      "081804\n",
      std::string(1 << 20, '7'),
      std::string("081804\0", 7),
  };
  for (const std::string& given : cases) {
    SCOPED_TRACE(given.size() > 40 ? "overlong" : given);
    EXPECT_EQ(verify_cli_auth(given).error(), refusal(kOtpInvalidText));
    // Spread out, so that no five refusals fall within a minute.
    clock.advance(std::chrono::seconds(20));
  }
  EXPECT_EQ(step_of(id), 0u);
  // None of that used the real code up (the clock has moved on by a few steps since).
  EXPECT_TRUE(verify_cli_auth(code(secret_a, current_step())));
}

TEST_F(Gate, ClientsAreTriedNewestFirstAndTheFirstMatchDecides) {
  const auto older = add_client("cli-totp-old", secret_a, "2024-01-01 00:00:00");
  const auto newer = add_client("cli-totp-new", secret_b, "2024-06-01 00:00:00");

  EXPECT_TRUE(verify_cli_auth(code(secret_a, kStep)));
  EXPECT_EQ(step_of(older), kStep);
  EXPECT_EQ(step_of(newer), 0u);
  EXPECT_TRUE(verify_cli_auth(code(secret_b, kStep)));
  EXPECT_EQ(step_of(newer), kStep);

  // A third client sharing the older one's secret, registered last: it matches first, and a
  // refusal by it is final, not a reason to try the older client.
  const auto newest = add_client("cli-totp-copy", secret_a, "2024-12-01 00:00:00");
  EXPECT_TRUE(verify_cli_auth(code(secret_a, kStep + 1)));
  EXPECT_EQ(step_of(newest), kStep + 1);
  EXPECT_EQ(step_of(older), kStep);
  EXPECT_EQ(verify_cli_auth(code(secret_a, kStep + 1)).error(), refusal(kOtpUsedText));
  EXPECT_EQ(step_of(older), kStep);
}

TEST_F(Gate, UnreadableSecretsAreSkippedAndTheNextClientMayPass) {
  const auto good = add_client("cli-totp-good", secret_a, "2024-01-01 00:00:00");
  add_client("cli-totp-damaged", "not base32 at all!", "2024-03-01 00:00:00");
  add_client("cli-totp-short", "GEZDGNBVGY3TQOJQ", "2024-04-01 00:00:00");  // 80 bits
  const auto gone = add_client("cli-totp-gone", secret_b, "2024-06-01 00:00:00");
  // The newest client's keychain item was deleted outside the application.
  ASSERT_TRUE(keychain.delete_password(totp_auth::kKeychainService, "cli-totp-gone"));

  EXPECT_EQ(verify_cli_auth(code(secret_b, kStep)).error(), refusal(kOtpInvalidText));
  EXPECT_TRUE(verify_cli_auth(code(secret_a, kStep)));
  EXPECT_EQ(step_of(good), kStep);
  EXPECT_EQ(step_of(gone), 0u);
}

TEST_F(Gate, LockedOrAbsentKeychainNeverLetsARunThroughAndSaysWhy) {
  const auto id = add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  const std::string good = code(secret_a, kStep);
  keychain.set_locked(true);
  EXPECT_EQ(verify_cli_auth(good).error(),
            std::string(kKeychainUnreadablePrefix) + std::string(platform::kKeychainLockedText));
  keychain.set_locked(false);
  keychain.set_unavailable(true);
  auto absent = verify_cli_auth(good);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), std::string(kKeychainUnreadablePrefix) +
                                "Secret Service is not available: in-memory keychain switched "
                                "off");
  // A wrong code is not called invalid either: nothing could be compared.
  EXPECT_TRUE(verify_cli_auth("000000").error().starts_with(kKeychainUnreadablePrefix));
  keychain.set_unavailable(false);
  EXPECT_EQ(step_of(id), 0u);
  EXPECT_TRUE(verify_cli_auth(good));
}

TEST_F(Gate, OneUnreadableClientIsReportedButTheReadableOnesStillCount) {
  add_client("cli-totp-readable", secret_a, "2024-01-01 00:00:00");
  add_client("cli-totp-locked", secret_b, "2024-06-01 00:00:00");
  // One item the store refuses to hand out, the other readable: a code of neither client is
  // compared with the readable secret, reported with the keychain's reason, and counted.
  class PartlyLocked final : public platform::Keychain {
   public:
    explicit PartlyLocked(platform::Keychain& inner) : inner_(inner) {}
    platform::KeychainResult<void> open(std::string_view s, std::string_view a) override {
      return inner_.open(s, a);
    }
    platform::KeychainResult<void> set_password(std::string_view s, std::string_view a,
                                                std::string_view p) override {
      return inner_.set_password(s, a, p);
    }
    platform::KeychainResult<std::string> get_password(std::string_view s,
                                                       std::string_view a) override {
      if (a == "cli-totp-locked") {
        return std::unexpected(platform::KeychainError{platform::KeychainErrorKind::Locked,
                                                       std::string(platform::kKeychainLockedText)});
      }
      return inner_.get_password(s, a);
    }
    platform::KeychainResult<void> delete_password(std::string_view s,
                                                   std::string_view a) override {
      return inner_.delete_password(s, a);
    }

   private:
    platform::Keychain& inner_;
  } partly_locked(keychain);
  platform::ScopedDefaultKeychain use(partly_locked);

  for (std::size_t i = 0; i < kMaxRefusals; ++i) {
    EXPECT_EQ(verify_cli_auth(code(secret_b, kStep)).error(),
              std::string(kKeychainUnreadablePrefix) + std::string(platform::kKeychainLockedText));
  }
  EXPECT_TRUE(verify_cli_auth(code(secret_a, kStep)).error().starts_with("Too many invalid OTPs"));
}

// ---- The limit on refused codes ----------------------------------------------------------

TEST_F(Gate, FiveInvalidCodesWithinAMinuteLockEveryCodeOutForAMinute) {
  const auto id = add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  logging::CaptureGuard logs;
  const std::string guesses[] = {"000001", "000002", "000003", "000004", "000005"};
  for (const std::string& guess : guesses) {
    EXPECT_EQ(verify_cli_auth(guess).error(), refusal(kOtpInvalidText));
    clock.advance(std::chrono::seconds(10));  // the fifth comes 40 s after the first
  }
  // Ten seconds after the fifth refusal even the right code is refused, without a look.
  const std::string locked = otp_locked_text(std::chrono::seconds(50));
  EXPECT_EQ(locked,
            "Too many invalid OTPs: 5 were refused within a minute, so CLI access is paused. "
            "Try again in 50s with a fresh code from your TOTP secret.");
  EXPECT_EQ(verify_cli_auth(code(secret_a, current_step())).error(), locked);
  EXPECT_EQ(verify_cli_auth("000006").error(), locked);  // attempts now don't extend it
  clock.advance(std::chrono::milliseconds(49'500));
  EXPECT_EQ(verify_cli_auth("000007").error(), otp_locked_text(std::chrono::seconds(1)));
  EXPECT_EQ(step_of(id), 0u);

  // A minute after the fifth refusal the right code passes again.
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_TRUE(verify_cli_auth(code(secret_a, current_step())));

  // Every refusal was logged with its reason, and no line holds a code.
  std::size_t invalid = 0, locked_out = 0;
  for (const auto& event : logs.events_of("kavrel::cli")) {
    if (event.message != "CLI access refused") continue;
    invalid += event.field("reason") == "invalid code";
    locked_out += event.field("reason") == "locked out";
  }
  EXPECT_EQ(invalid, 5u);
  EXPECT_EQ(locked_out, 3u);
  for (const std::string& line : logs.lines()) {
    for (const std::string& guess : guesses) EXPECT_EQ(line.find(guess), std::string::npos) << line;
    EXPECT_EQ(line.find(code(secret_a, current_step())), std::string::npos) << line;
  }

  // The record is the owner's alone.
  const auto perms = fs::status(data_dir / kRefusalFileName).permissions();
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Gate, RefusalsSpreadOverMoreThanAMinuteNeverLock) {
  add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(verify_cli_auth("999999").error(), refusal(kOtpInvalidText));
    clock.advance(std::chrono::seconds(16));  // five refusals span 64 s
  }
  EXPECT_TRUE(verify_cli_auth(code(secret_a, current_step())));
}

TEST_F(Gate, UsedCodesAndUnreadableKeychainsDoNotCountTowardsTheLimit) {
  add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  const std::string now_code = code(secret_a, kStep);
  ASSERT_TRUE(verify_cli_auth(now_code));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(verify_cli_auth(now_code).error(), kOtpUsedText);
  keychain.set_locked(true);
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(verify_cli_auth("123456").error().starts_with(kKeychainUnreadablePrefix));
  }
  keychain.set_locked(false);
  EXPECT_TRUE(verify_cli_auth(code(secret_a, kStep + 1)));
}

TEST_F(Gate, WithoutAccessControlOrClientsNothingIsCounted) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(verify_cli_auth("111111").error(), kNoClientsText);
  EXPECT_FALSE(fs::exists(data_dir / kRefusalFileName));
  add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  EXPECT_TRUE(verify_cli_auth(code(secret_a, kStep)));
}

TEST_F(Gate, ARecordThatCannotBeOpenedRefusesTheRun) {
  add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  fs::create_directories(data_dir / kRefusalFileName);  // a folder where the file should be
  auto result = verify_cli_auth(code(secret_a, kStep));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Could not open the record of refused OTPs: " +
                                         (data_dir / kRefusalFileName).string()))
      << result.error();
}

TEST_F(Gate, AFailedStepUpdateRefusesTheRunAndKeepsTheCode) {
  const auto id = add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  exec_sql(db_file(),
           "CREATE TRIGGER refuse_steps BEFORE UPDATE OF last_used_step ON cli_clients "
           "BEGIN SELECT RAISE(ABORT, 'step store refused'); END");
  const std::string good = code(secret_a, kStep);
  EXPECT_EQ(verify_cli_auth(good).error(), "DB error: step store refused");
  EXPECT_EQ(step_of(id), 0u);

  exec_sql(db_file(), "DROP TRIGGER refuse_steps");
  EXPECT_TRUE(verify_cli_auth(good));
  EXPECT_EQ(verify_cli_auth(good).error(), refusal(kOtpUsedText));
}

TEST_F(Gate, DatabaseFaultsAreReported) {
  add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  exec_sql(db_file(), "UPDATE cli_clients SET last_used_step = -1");
  auto unreadable = verify_cli_auth(code(secret_a, kStep));
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("DB error: ")) << unreadable.error();
  EXPECT_NE(unreadable.error(), "DB error: ");
}

TEST(GateDatabase, DataFolderThatCannotHoldTheDatabase) {
  test::TempHome home;
  const fs::path data_dir = settings::app_data_dir();
  fs::create_directories(data_dir.parent_path());
  std::ofstream(data_dir) << "a file where the data folder should be";
  auto result = verify_cli_auth("123456");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("DB init failed: ")) << result.error();
  EXPECT_NE(result.error(), "DB init failed: ");
}

TEST_F(Gate, ConcurrentRunsWithOneCodeLetExactlyOneThrough) {
  const auto id = add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  const std::string good = code(secret_a, kStep);
  constexpr int kRuns = 8;
  std::atomic<int> passed{0}, used{0}, other{0};
  std::vector<std::string> others(kRuns);
  std::vector<std::thread> runs;
  std::atomic<bool> go{false};
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      auto result = verify_cli_auth(good);
      if (result) {
        ++passed;
      } else if (result.error() == kOtpUsedText) {
        ++used;
      } else {
        ++other;
        others[static_cast<std::size_t>(i)] = result.error();
      }
    });
  }
  go = true;
  for (auto& t : runs) t.join();
  EXPECT_EQ(passed.load(), 1);
  EXPECT_EQ(used.load() + other.load(), kRuns - 1);
  for (const auto& text : others) {
    // Only refusals, never a second pass (a busy database is a refusal too).
    if (!text.empty()) {
      EXPECT_TRUE(text.starts_with("DB ")) << text;
    }
  }
  EXPECT_EQ(step_of(id), kStep);
}

// ---- The single-statement step claim itself -----------------------------------------------

TEST_F(Gate, StepClaimSucceedsOnlyWhileTheStoredStepIsLower) {
  const auto id = add_client("cli-totp-1", secret_a, "2024-01-01 00:00:00");
  auto first = open_db();
  auto second = open_db();

  // Both connections saw step 0; only one claim of step 100 can win.
  ASSERT_EQ(first.list_cli_clients()->front().last_used_step, 0u);
  ASSERT_EQ(second.list_cli_clients()->front().last_used_step, 0u);
  EXPECT_EQ(second.claim_last_used_step(id, 100), true);
  EXPECT_EQ(first.claim_last_used_step(id, 100), false);
  EXPECT_EQ(first.claim_last_used_step(id, 99), false);
  EXPECT_EQ(first.claim_last_used_step(id, 101), true);
  EXPECT_EQ(step_of(id), 101u);
  EXPECT_EQ(first.claim_last_used_step(id + 1000, 500), false);  // no such client

  // A row from an older schema with no step recorded counts as step 0.
  exec_sql(db_file(), "UPDATE cli_clients SET last_used_step = NULL");
  EXPECT_EQ(first.claim_last_used_step(id, 1), true);
  EXPECT_EQ(step_of(id), 1u);

  // Steps beyond SQLite's integers can't be stored: an error, not a silent success.
  auto too_big = first.claim_last_used_step(id, std::uint64_t{1} << 63);
  EXPECT_FALSE(too_big);
}

}  // namespace
}  // namespace kavrel::cli
