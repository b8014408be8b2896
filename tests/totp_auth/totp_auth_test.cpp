// Client secrets and code checks: RFC 4648 and RFC 6238 vectors, the window around the
// injected clock, codes that must not match, damaged secrets, keychains that refuse, the log
// lines, and a round trip through the real Secret Service.
#include "totp_auth/totp_auth.h"

#include <gtest/gtest.h>
#include <liboath/oath.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "logging/capture.h"
#include "platform/keychain.h"
#include "platform/memory_keychain.h"
#include "runtime/fakes.h"

namespace kavrel::totp_auth {
namespace {

using std::chrono::seconds;

// Copies the bytes as they are, with no terminator; a char of 0x80 or above becomes the same byte
// value unsigned.
std::vector<unsigned char> bytes_of(std::string_view text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Negative values are allowed and give times before the epoch, which the clock tests rely on.
runtime::SystemTime at_unix(std::int64_t unix_seconds) {
  return runtime::SystemTime(seconds(unix_seconds));
}

// The RFC 6238 SHA-1 key and its Base32 form.
constexpr std::string_view kRfcKey = "12345678901234567890";
// Twenty bytes are 160 bits, which is exactly 32 symbols of 5 bits, so no bits are left over. The
// text repeats after 16 symbols because the key repeats after 10 bytes.
constexpr std::string_view kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// A code from an independent RFC 6238 generator (liboath), as a client would make it.
std::string oath_code(std::string_view key, std::int64_t unix_seconds) {
  // A static local, so the library is initialized once, on the first call; later calls only check
  // the stored result again.
  static const int init = oath_init();
  EXPECT_EQ(init, OATH_OK);
  char out[16] = {};
  // liboath takes the raw key bytes, not Base32. EXPECT is used because ASSERT can't return from a
  // function with a result; if generation fails without writing, the zeroed buffer gives an empty
  // string.
  EXPECT_EQ(
      oath_totp_generate(key.data(), key.size(), static_cast<time_t>(unix_seconds),
                         OATH_TOTP_DEFAULT_TIME_STEP_SIZE, OATH_TOTP_DEFAULT_START_TIME, 6, out),
      OATH_OK);
  return out;
}

// Turns a Base32 secret into the raw key that oath_code needs. A decoding fault is recorded as a
// test failure and gives an empty string, so the caller goes on without reading a missing value.
std::string decoded(std::string_view secret) {
  auto key = base32_decode(secret);
  EXPECT_TRUE(key) << key.error();
  return key ? std::string(key->begin(), key->end()) : std::string();
}

// ---- Building blocks ------------------------------------------------------------------------

TEST(Base32, Rfc4648VectorsWithoutPadding) {
  // The plain texts run through each possible remainder modulo 5 bytes. For "f", the bits 01100110
  // split into 01100 (M) and 110, which is filled with two zero bits to 11000 (Y), hence "MY".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
      {kRfcKey, kRfcSecret},
  };
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(base32_encode(bytes_of(plain)), encoded);
    EXPECT_EQ(base32_decode(encoded), bytes_of(plain));
  }
  EXPECT_EQ(base32_decode("mzxw6ytboi"), bytes_of("foobar"));  // either case
  // Forty one-bits make eight groups of value 31, the last symbol of the alphabet, which is '7'.
  const unsigned char all_ones[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(base32_encode(all_ones), "77777777");
}

TEST(Base32, DecodingFaultsAreDescribed) {
  // The length is checked before the characters, and it counts bytes. Remainders 1, 3 and 6 modulo
  // 8 can't come from whole bytes. So the row with two stray bytes (length 10, remainder 2)
  // reports position 8, while adding a Q makes the length 11, remainder 3, and the length is
  // reported instead. Positions count from 0.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"MZXW6YTBOI======", "invalid Base32 character at position 10"},  // no padding...
      {"MZXW6YT=", "invalid Base32 character at position 7"},           // ...anywhere
      {"MZXW1YTB", "invalid Base32 character at position 4"},           // 1 is not in the alphabet
      {"MZXW 6YT", "invalid Base32 character at position 4"},
      {"M", "invalid Base32 length 1"},
      {"MZX", "invalid Base32 length 3"},
      {"MZXW6Y", "invalid Base32 length 6"},
      {"MZXW6YTB\xC3\x89", "invalid Base32 character at position 8"},
      {"MZXW6YTB\xC3\x89Q", "invalid Base32 length 11"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto result = base32_decode(text);
    // Ends the test before error() is read from a result that decoded after all.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
  }
}

TEST(TotpCode, Rfc6238Sha1VectorsCutToSixDigits) {
  // RFC 6238 appendix B, SHA-1 column (8 digits there; the last six here).
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
  };
  const auto key = bytes_of(kRfcKey);
  for (const auto& [time, code] : cases) {
    SCOPED_TRACE(time);
    // Worked out here without time_step, because the last vector can't be turned into a
    // SystemTime. Time 59 gives step 1.
    const std::uint64_t step = static_cast<std::uint64_t>(time) / 30;
    // Codes are compared as text, so leading zeros count: "005924" must not shrink to "5924". The
    // second check also confirms that oath_code agrees, which later tests depend on.
    EXPECT_EQ(totp_code(key, step), code);
    EXPECT_EQ(totp_code(key, step), oath_code(kRfcKey, time));
    // The system clock's nanoseconds end in the year 2262; the last vector is beyond it.
    if (time < 10'000'000'000) {
      EXPECT_EQ(time_step(at_unix(time)), step);
    }
  }
}

TEST(TotpCode, StepsCountWholeThirtySecondsFromTheEpoch) {
  EXPECT_EQ(time_step(at_unix(0)), 0u);
  EXPECT_EQ(time_step(at_unix(29)), 0u);
  EXPECT_EQ(time_step(at_unix(30)), 1u);
  EXPECT_EQ(time_step(at_unix(1'700'000'000)), 56'666'666u);
  EXPECT_EQ(time_step(at_unix(-1)), std::nullopt);
  // One millisecond before the epoch is the delicate case: rounding toward zero to whole seconds
  // would give 0 and so step 0, but the time must be refused.
  EXPECT_EQ(time_step(runtime::SystemTime(std::chrono::milliseconds(-1))), std::nullopt);
}

// ---- verify_otp with the in-memory keychain and the injected clock -------------------------

class VerifyOtp : public ::testing::Test {
 protected:
  // Stores the known secret and sets the clock, so tests can work out the right code for any step
  // themselves.
  void SetUp() override {
    ASSERT_TRUE(keychain.set_password(kKeychainService, "cli-totp-1", std::string(kRfcSecret)));
    clock.set_now(at_unix(kNow));
  }
  // Gives the code for a step directly, so a test can ask for steps outside the window without
  // moving the clock.
  std::string code_at_step(std::uint64_t step) { return totp_code(bytes_of(kRfcKey), step); }

  // This is the last second of its step (37037036 * 30 + 29), so one second more would already
  // move the window. Adding multiples of 30 moves it by whole steps.
  static constexpr std::int64_t kNow = 1'111'111'109;  // step 37037036, code 081804
  static constexpr std::uint64_t kStep = kNow / 30;

  // verify_otp takes neither a keychain nor a clock, so the fakes are put in place as the process
  // defaults. Members are destroyed in reverse order, so each guard must stay declared after the
  // fake it refers to; otherwise the default could outlive its object.
  platform::MemoryKeychain keychain;
  platform::ScopedDefaultKeychain use_keychain{keychain};
  runtime::FakeClock clock;
  runtime::ScopedDefaultClock use_clock{clock};
};

TEST_F(VerifyOtp, AcceptsTwoStepsEitherSideAndReportsTheStep) {
  for (std::int64_t offset = -4; offset <= 4; ++offset) {
    SCOPED_TRACE(offset);
    // A negative offset wraps to a huge unsigned value, and the addition wraps back, so an offset
    // of -4 gives kStep - 4 as intended.
    const std::uint64_t step = kStep + static_cast<std::uint64_t>(offset);
    auto result = verify_otp("cli-totp-1", code_at_step(step));
    // The result has two levels: an error means the check couldn't be made, while success holds
    // either the matching step or nothing.
    ASSERT_TRUE(result) << result.error();
    if (offset >= -2 && offset <= 2) {
      // The step reported is the one the code belongs to, not the clock's current one.
      EXPECT_EQ(*result, step);
    } else {
      EXPECT_EQ(*result, std::nullopt);
    }
  }
  // The window moves with the clock: three steps on, the code of kStep is too old.
  clock.set_now(at_unix(kNow + 3 * 30));
  EXPECT_EQ(verify_otp("cli-totp-1", code_at_step(kStep)), std::nullopt);
  // Two steps on, kStep is the oldest step still inside the window, and the answer is still kStep.
  clock.set_now(at_unix(kNow + 2 * 30));
  EXPECT_EQ(verify_otp("cli-totp-1", code_at_step(kStep)), kStep);
}

TEST_F(VerifyOtp, OnlyTheExactSixDigitsMatch) {
  const std::string code = code_at_step(kStep);
  ASSERT_EQ(code, "081804");
  // Input isn't trimmed, padded or read as a number: "81804" and "0081804" have the same numeric
  // value as the code but don't match. The row with the embedded NUL passes its length explicitly,
  // because the plain literal would end at the NUL and be the valid code.
  const std::string cases[] = {
      " 081804",
      "081804 ",
      " 081804 ",
      "081 804",
      "081804\n",
      "\t081804",
      "81804",
      "0818040",
      "0081804",
      "08180",
      "",
      "O81804",
      "０８１８０４",  // full-width digits
      std::string(1 << 20, '0'),
      std::string("081804\0", 7),
      code + code,
  };
  for (const std::string& given : cases) {
    // Keeps the megabyte-long input out of the failure output.
    SCOPED_TRACE(given.size() > 40 ? "overlong" : given);
    auto result = verify_otp("cli-totp-1", given);
    // A malformed code counts as a wrong one, not as an error, so the call succeeds and holds no
    // step.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, std::nullopt);
  }
  // The plain code still matches after all the wrong ones, which shows that the secret and the
  // clock were right throughout.
  EXPECT_EQ(verify_otp("cli-totp-1", code), kStep);
}

TEST_F(VerifyOtp, ClockNearOrBeforeTheEpoch) {
  clock.set_now(at_unix(15));  // step 0: there are no steps before it
  // The window would begin two steps before zero, which an unsigned step can't hold. It has to be
  // cut at 0 and not wrap, while its upper side still reaches step 2.
  EXPECT_EQ(verify_otp("cli-totp-1", code_at_step(0)), 0u);
  EXPECT_EQ(verify_otp("cli-totp-1", code_at_step(2)), 2u);
  EXPECT_EQ(verify_otp("cli-totp-1", code_at_step(3)), std::nullopt);
  // A clock that can't give a time since the epoch matches nothing.
  clock.set_now(at_unix(-100));
  // Being before the epoch gives no step at all, so even the code for step 0 is refused, and
  // without an error.
  EXPECT_EQ(verify_otp("cli-totp-1", code_at_step(0)), std::nullopt);
}

TEST_F(VerifyOtp, DamagedSecretsAreErrors) {
  // Sixteen bytes are 128 bits, which need 26 symbols of 5 bits. Fifteen bytes are 120 bits and
  // fall just below the accepted minimum.
  const std::string sixteen_bytes = base32_encode(bytes_of("0123456789abcdef"));
  const std::string fifteen_bytes = base32_encode(bytes_of("0123456789abcde"));
  ASSERT_EQ(sixteen_bytes.size(), 26u);
  // Faults come from two stages with different prefixes: decoding first, then the key size. The
  // empty secret decodes without a fault to zero bytes and so fails only in the second stage. A
  // trailing newline makes the length 33, remainder 1 modulo 8, so the length is reported and not
  // the character.
  const struct {
    std::string secret, error;
  } cases[] = {
      {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJ1",
       "Invalid TOTP secret: invalid Base32 character at position 31"},
      {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ====",
       "Invalid TOTP secret: invalid Base32 character at position 32"},
      {" GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJ",
       "Invalid TOTP secret: invalid Base32 character at position 0"},
      {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n", "Invalid TOTP secret: invalid Base32 length 33"},
      {fifteen_bytes, "Failed to create TOTP: the secret must be at least 128 bits, got 120 bits"},
      {"", "Failed to create TOTP: the secret must be at least 128 bits, got 0 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret);
    // Each round overwrites the same entry, so verify_otp has to read the keychain on every call;
    // a remembered key would give the previous row's error.
    ASSERT_TRUE(keychain.set_password(kKeychainService, "damaged", c.secret));
    auto result = verify_otp("damaged", code_at_step(kStep));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // Sixteen bytes is enough, and the secret may be in lower case.
  ASSERT_TRUE(keychain.set_password(kKeychainService, "short-ok", sixteen_bytes));
  EXPECT_EQ(verify_otp("short-ok", totp_code(bytes_of("0123456789abcdef"), kStep)), kStep);
  std::string lower(kRfcSecret);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(keychain.set_password(kKeychainService, "lower", lower));
  EXPECT_EQ(verify_otp("lower", code_at_step(kStep)), kStep);
}

// The code is correct throughout, so each failure comes from the keychain alone. The prefix tells
// the stages apart: an empty name or an absent service fails at "Keychain init error", while a
// locked keychain or a missing entry fails when the secret is read.
TEST_F(VerifyOtp, KeychainRefusalsAreErrorsNeverAMatch) {
  const std::string code = code_at_step(kStep);
  auto missing = verify_otp("cli-totp-gone", code);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Failed to read secret from keychain: " + std::string(platform::kKeychainNotFoundText));

  auto nameless = verify_otp("", code);
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error(), "Keychain init error: keychain account name is empty");

  keychain.set_locked(true);
  auto locked = verify_otp("cli-totp-1", code);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(),
            "Failed to read secret from keychain: " + std::string(platform::kKeychainLockedText));
  // Each switch is put back before the next is tried, so that only one cause is active at a time.
  keychain.set_locked(false);

  keychain.set_unavailable(true);
  auto absent = verify_otp("cli-totp-1", code);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(),
            "Keychain init error: Secret Service is not available: in-memory keychain switched "
            "off");
  keychain.set_unavailable(false);

  // With both switches off the same code matches again, so the refusals left the stored secret
  // unchanged.
  EXPECT_EQ(verify_otp("cli-totp-1", code), kStep);
}

TEST_F(VerifyOtp, ReadsTheSecretUnderItsOwnServiceOnly) {
  // The secret and the code would match, but the entry is stored under another service name, so
  // verify_otp must report a read error.
  ASSERT_TRUE(
      keychain.set_password("com.kavrel.store-credentials", "elsewhere", std::string(kRfcSecret)));
  auto result = verify_otp("elsewhere", code_at_step(kStep));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to read secret from keychain: "));
}

// ---- Creating and deleting secrets ------------------------------------------------------------

class ClientSecrets : public ::testing::Test {
 protected:
  // Starts with an empty keychain, so entry counts in these tests cover only what the test itself
  // created. As above, each guard is declared after its fake.
  platform::MemoryKeychain keychain;
  platform::ScopedDefaultKeychain use_keychain{keychain};
  runtime::FakeClock clock;
  runtime::ScopedDefaultClock use_clock{clock};
  // Captures log events, so tests can check what is logged and also that secrets are not.
  logging::CaptureGuard logs;
};

TEST_F(ClientSecrets, NewSecretIsStoredLoggedByReferenceAndWorksWithAnyGenerator) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string ref = "cli-totp-" + std::to_string(1'700'000'000'000 + i);
    auto secret = create_client_secret(ref);
    ASSERT_TRUE(secret) << secret.error();
    // Thirty-two symbols of 5 bits are 160 bits, a 20-byte key like the RFC one.
    ASSERT_EQ(secret->size(), 32u);
    for (char ch : *secret) {
      EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '2' && ch <= '7')) << *secret;
    }
    // The returned text must be exactly what is stored, since it is what the client will compute
    // its codes from.
    EXPECT_EQ(keychain.peek(kKeychainService, ref), *secret);
    // insert reports false in `second` when the value was already in the set. The set is kept for
    // the log check at the end.
    EXPECT_TRUE(seen.insert(*secret).second) << "secret repeated";

    // A client computing codes with another RFC 6238 implementation gets in.
    const std::int64_t now = 1'800'000'000 + i * 1000;
    // Each round moves the clock on by 1000 seconds, which is 33 steps or more, so every secret is
    // tried at a different step.
    clock.set_now(at_unix(now));
    EXPECT_EQ(verify_otp(ref, oath_code(decoded(*secret), now)),
              static_cast<std::uint64_t>(now) / 30);
  }

  const auto stored = logs.events_of("kavrel::totp_auth");
  // One event for each creation: the verify_otp calls in the same loop must add none under this
  // name. ASSERT guards the indexing below, which pairs event i with reference i.
  ASSERT_EQ(stored.size(), 20u);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].level, logging::Level::Info);
    EXPECT_EQ(stored[i].message, "Stored TOTP secret");
    // Exactly one field, so nothing besides the reference is logged; this also makes fields[0]
    // valid to read.
    ASSERT_EQ(stored[i].fields.size(), 1u);
    EXPECT_EQ(stored[i].fields[0].first, "keychain_ref");
    EXPECT_EQ(stored[i].fields[0].second,
              logging::quoted("cli-totp-" + std::to_string(1'700'000'000'000 + i)));
  }
  // Runs after all the rounds, so it covers what was logged while creating secrets and while
  // verifying codes.
  for (const std::string& secret : seen) {
    EXPECT_FALSE(logs.contains(secret)) << "a secret reached the log";
  }
}

TEST_F(ClientSecrets, CreatingAgainReplacesTheSecret) {
  auto first = create_client_secret("cli-totp-1");
  auto second = create_client_secret("cli-totp-1");
  // Both results must hold a secret before they are dereferenced below.
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(keychain.peek(kKeychainService, "cli-totp-1"), *second);
  // A count of 1 shows that the second secret replaced the first under the same reference and
  // wasn't added beside it.
  EXPECT_EQ(keychain.size(), 1u);
}

TEST_F(ClientSecrets, CreatingFailsClearlyWhenTheKeychainRefuses) {
  keychain.set_locked(true);
  auto locked = create_client_secret("cli-totp-1");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(),
            "Failed to store secret in keychain: " + std::string(platform::kKeychainLockedText));
  keychain.set_locked(false);

  keychain.set_unavailable(true);
  auto absent = create_client_secret("cli-totp-1");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(),
            "Keychain init error: Secret Service is not available: in-memory keychain switched "
            "off");
  keychain.set_unavailable(false);

  auto nameless = create_client_secret("");
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error(), "Keychain init error: keychain account name is empty");

  // None of the three refusals may leave an entry behind or log that a secret was stored.
  EXPECT_EQ(keychain.size(), 0u);
  EXPECT_FALSE(logs.find("Stored TOTP secret"));
}

TEST_F(ClientSecrets, DeletingRemovesTheSecretAndAMissingOneCountsAsDeleted) {
  ASSERT_TRUE(create_client_secret("cli-totp-1"));
  ASSERT_TRUE(create_client_secret("cli-totp-2"));
  // Drops the two events from creating the secrets, so the count below covers deletions only.
  logs.clear();

  ASSERT_TRUE(delete_client_secret("cli-totp-1"));
  EXPECT_EQ(keychain.peek(kKeychainService, "cli-totp-1"), std::nullopt);
  // The neighbouring entry must survive: deletion goes by the exact reference.
  EXPECT_TRUE(keychain.peek(kKeychainService, "cli-totp-2"));
  ASSERT_TRUE(delete_client_secret("cli-totp-1"));  // already gone

  const auto events = logs.events_of("kavrel::totp_auth");
  // Both calls are logged alike, including the second, which found nothing to delete.
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event.message, "Deleted TOTP secret");
    EXPECT_EQ(event.level, logging::Level::Info);
    EXPECT_EQ(event.field("keychain_ref"), logging::quoted("cli-totp-1"));
  }
}

TEST_F(ClientSecrets, DeletingFailsClearlyWhenTheKeychainRefuses) {
  ASSERT_TRUE(create_client_secret("cli-totp-1"));
  // Clears the creation event, so that the log checks below see only the refused deletions.
  logs.clear();

  keychain.set_locked(true);
  auto locked = delete_client_secret("cli-totp-1");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(),
            "Failed to delete keychain entry: " + std::string(platform::kKeychainLockedText));
  keychain.set_locked(false);

  keychain.set_unavailable(true);
  auto absent = delete_client_secret("cli-totp-1");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().starts_with("Keychain init error: Secret Service is not available"))
      << absent.error();
  keychain.set_unavailable(false);

  // The entry is looked up once both switches are off: a refused deletion must keep the secret and
  // must not be logged as done.
  EXPECT_TRUE(keychain.peek(kKeychainService, "cli-totp-1"));
  EXPECT_FALSE(logs.find("Deleted TOTP secret"));
}

// ---- The real Secret Service --------------------------------------------------------------

TEST(ClientSecretsInSecretService, CreateVerifyDelete) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An unset and an empty address both mean there is no bus to talk to, so the test is skipped and
  // not failed.
  if (bus == nullptr || *bus == '\0') GTEST_SKIP() << "no session bus (run under scripts/test)";
  // Only the clock is faked here; the keychain stays the default one. The fixed time keeps the
  // code and the window in the same step, 60000000.
  runtime::FakeClock clock(at_unix(1'800'000'000));
  runtime::ScopedDefaultClock use_clock(clock);
  std::random_device rd;
  // The entry goes into a real store that outlives the process, so the process id and a random
  // number keep runs from touching each other's entries.
  const std::string ref =
      "cli-totp-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd());

  auto secret = create_client_secret(ref);
  ASSERT_TRUE(secret) << secret.error();
  platform::SecretServiceKeychain real;
  // Read back through a separate keychain object, which shows that the secret reached the service
  // under the expected names.
  EXPECT_EQ(real.get_password(kKeychainService, ref), *secret);
  EXPECT_EQ(verify_otp(ref, oath_code(decoded(*secret), 1'800'000'000)), 1'800'000'000u / 30);
  // Seven characters with a letter can never match, whereas six wrong digits could by chance be
  // the code of a random secret.
  EXPECT_EQ(verify_otp(ref, "000000x"), std::nullopt);

  ASSERT_TRUE(delete_client_secret(ref));
  // The code itself is still right for the time, so the error comes only from the deleted entry.
  auto gone = verify_otp(ref, oath_code(decoded(*secret), 1'800'000'000));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(),
            "Failed to read secret from keychain: " + std::string(platform::kKeychainNotFoundText));
  // The real service must also count a missing entry as deleted, as the in-memory keychain does.
  EXPECT_TRUE(delete_client_secret(ref));
}

}  // namespace
}  // namespace kavrel::totp_auth
