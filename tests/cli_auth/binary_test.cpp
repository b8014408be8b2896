// The built executable with access control on: a client registered in the database and the
// real Secret Service, codes computed here from its secret.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "cli/otp_refusals.h"
#include "db/database.h"
#include "gate_env.h"
#include "runtime/seams.h"
#include "support/support.h"
#include "totp_auth/totp_auth.h"

namespace kavrel::cli {
namespace {

namespace fs = std::filesystem;

TEST(GateBinary, RegisteredClientsCodeRunsOnceThenIsRefused) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') GTEST_SKIP() << "no session bus (run under scripts/test)";

  test::TempDir home("kavrel-gate-home-");
  const fs::path data_dir = home / "Library" / "Application Support" / "com.kavrel.app";
  std::random_device rd;
  const std::string ref =
      "cli-totp-gate-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  auto secret = totp_auth::create_client_secret(ref);  // the real keychain
  ASSERT_TRUE(secret) << secret.error();
  {
    auto database = db::Database::init(data_dir);
    ASSERT_TRUE(database) << database.error().message;
    ASSERT_TRUE(database->insert_cli_client("agent", ref));
  }
  const auto key = *totp_auth::base32_decode(*secret);
  const std::uint64_t step = *totp_auth::time_step(runtime::RealClock().now());

  const auto run = [&](std::vector<std::string> args,
                       std::optional<std::string> env_otp = std::nullopt) {
    return test::run_child(
        KAVREL_BINARY, std::move(args),
        {{"HOME", home.str()}, {"KAVREL_OTP", env_otp}, {"KAVREL_LOG", "off"}, {"NO_COLOR", "1"}});
  };

  const std::string code = totp_auth::totp_code(key, step);
  const auto first = run({"--otp", code, "list-scans"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "[]\n");
  EXPECT_EQ(first.err, "");

  const auto replay = run({"--otp", code, "list-scans"});
  EXPECT_EQ(replay.status, 1);
  EXPECT_EQ(replay.out, "");
  EXPECT_EQ(replay.err, "Error: OTP already used. Wait for the next code (30s window).\n");

  // The next step's code, from the environment this time.
  const auto next = run({"list-scans"}, totp_auth::totp_code(key, step + 1));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out, "[]\n");

  const auto wrong = run({"--otp", "abcdef", "list-scans"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "Error: Invalid OTP. Generate a fresh code from your TOTP secret.\n");
  // The refusal outlives the process, in a file of the owner's alone.
  const fs::path record = data_dir / cli::kRefusalFileName;
  EXPECT_EQ(fs::status(record).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(test::read_file(record).size(), 14u);  // one line: milliseconds since 1970

  const auto none = run({"list-scans"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "Error: CLI authentication is enabled. Provide --otp <code> or set KAVREL_OTP env "
            "var.\n");

  {
    auto database = db::Database::init(data_dir);
    ASSERT_TRUE(database);
    auto clients = database->list_cli_clients();
    ASSERT_TRUE(clients && clients->size() == 1u);
    EXPECT_EQ(clients->front().last_used_step, step + 1);
  }
  EXPECT_TRUE(totp_auth::delete_client_secret(ref));
}

// Each run is a process of its own: refusals of earlier runs (four recorded here, one by the
// executable) lock the next run out, even with the right code. The five fall well within a
// minute: a handful of process starts.
TEST(GateBinary, RefusalsOfEarlierRunsLockTheNextOneOut) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') GTEST_SKIP() << "no session bus (run under scripts/test)";

  test::TempDir home("kavrel-gate-home-");
  const fs::path data_dir = home / "Library" / "Application Support" / "com.kavrel.app";
  std::random_device rd;
  const std::string ref =
      "cli-totp-gate-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  auto secret = totp_auth::create_client_secret(ref);
  ASSERT_TRUE(secret) << secret.error();
  {
    auto database = db::Database::init(data_dir);
    ASSERT_TRUE(database) << database.error().message;
    ASSERT_TRUE(database->insert_cli_client("agent", ref));
  }
  const auto run = [&](std::vector<std::string> args) {
    return test::run_child(KAVREL_BINARY, std::move(args),
                           {{"HOME", home.str()},
                            {"KAVREL_OTP", std::nullopt},
                            {"KAVREL_LOG", "off"},
                            {"NO_COLOR", "1"}});
  };

  const runtime::RealClock clock;
  for (std::size_t i = 0; i + 1 < cli::kMaxRefusals; ++i) {
    auto record = cli::OtpRefusals::open(data_dir, clock);
    ASSERT_TRUE(record) << record.error();
    ASSERT_TRUE(record->record());
  }
  const auto fifth = run({"--otp", "000000", "list-scans"});
  EXPECT_EQ(fifth.err, "Error: Invalid OTP. Generate a fresh code from your TOTP secret.\n");

  const auto key = *totp_auth::base32_decode(*secret);
  const std::string code = totp_auth::totp_code(key, *totp_auth::time_step(clock.now()));
  const auto locked = run({"--otp", code, "list-scans"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out, "");
  EXPECT_TRUE(
      locked.err.starts_with("Error: Too many invalid OTPs: 5 were refused within a "
                             "minute, so CLI access is paused. Try again in "))
      << locked.err;
  {
    auto database = db::Database::init(data_dir);
    ASSERT_TRUE(database);
    EXPECT_EQ(database->list_cli_clients()->front().last_used_step, 0u);  // not even looked at
  }
  EXPECT_TRUE(totp_auth::delete_client_secret(ref));
}

}  // namespace
}  // namespace kavrel::cli
