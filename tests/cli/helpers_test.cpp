// The progress line of command-line scans, the app id taken out of store addresses, and
// the AI endpoint built from the settings and the keychain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/keychain.h"
#include "platform/memory_keychain.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::cli {
namespace {

// These tests call the command line's helper functions directly and compare their results with
// fixed values, mostly from tables of rows. Progress passes through two separate steps:
// MonotonicProgress holds the fraction steady when a scan reports a lower one, and progress_line
// turns a fraction and message into text. The AI configuration tests run on a temporary home and
// an in-memory keychain, set up afresh for each test. Settings or keys have to be written before
// build_ai_config is called, as it combines the two sources.
struct ProgressCase {
  std::string step;
  float progress;
  std::string line;
};

TEST(ProgressLine, PercentRoundedHalfToEvenWithErrorMarker) {
  // Ties go to the even number: 0.125 is 12.5 percent and prints 12, while 0.375 is 37.5 and
  // prints 38. The error marker depends on the step name and is case-sensitive: "error" and
  // "db_error" get it, "Error" and "errors" don't.
  const ProgressCase cases[] = {
      {"init", 0.0f, "[0%] msg\n"},
      {"init", 0.125f, "[12%] msg\n"},
      {"init", 0.375f, "[38%] msg\n"},
      {"init", 1.0f, "[100%] msg\n"},
      {"scoring", 0.05f, "[5%] msg\n"},
      {"init", 0.02f, "[2%] msg\n"},
      {"init", 0.006f, "[1%] msg\n"},
      {"init", 0.005f, "[0%] msg\n"},  // 0.5 in single precision: ties go to even
      {"error", 0.5f, "[50%] ERROR: msg\n"},
      {"db_error", 0.46f, "[46%] ERROR: msg\n"},
      {"Error", 0.46f, "[46%] msg\n"},
      {"errors", 0.46f, "[46%] msg\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_line(c.step, "msg", c.progress), c.line) << c.step << " " << c.progress;
  }
  // Text outside ASCII passes through unchanged. Line breaks become spaces: "\r\n" counts as one
  // break and gives one space, while "\n\n" gives two.
  EXPECT_EQ(progress_line("done", "Scan complete — 3 results", 1.0f),
            "[100%] Scan complete — 3 results\n");
  // One line per event whatever the message holds.
  EXPECT_EQ(progress_line("init", "Starting scan for: Notes\n\nA notes app\r\nfor\rall", 0.0f),
            "[0%] Starting scan for: Notes  A notes app for all\n");
}

TEST(MonotonicProgress, NeverGoesBackWithinOneScan) {
  scan_engine::MonotonicProgress shown;
  std::vector<float> out;
  // After 0.1 the lower values 0.06, 0.08 and 0.05 all show as 0.1, until 0.11 moves the line on.
  for (float p : {0.0f, 0.02f, 0.09f, 0.1f, 0.06f, 0.08f, 0.05f, 0.1f, 0.11f, 0.99f, 1.0f})
    out.push_back(shown.next(p));
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.02f, 0.09f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.11f, 0.99f,
                                     1.0f}));
  // The highest value seen lives in the object, so each scan needs a new one. Reusing the first
  // would show 1.0 here instead of 0.05.
  scan_engine::MonotonicProgress next_scan;
  EXPECT_EQ(next_scan.next(0.05f), 0.05f);
}

TEST(CliScanListener, NotCancelledWithoutAnInterrupt) {
  CliScanListener listener;
  EXPECT_FALSE(listener.is_cancelled());
  // The callbacks are called through the base interface, and neither of them may turn on
  // cancellation.
  scan_engine::ScanListener& as_interface = listener;
  as_interface.on_scan_id(5);
  as_interface.on_seed_keywords({"a"});
  EXPECT_FALSE(as_interface.is_cancelled());
}

struct AppIdCase {
  std::string url;
  std::string platform;
  std::string id;
};

// For "play" the id ends at the next '&', wherever it stands in the query, and an empty "id="
// gives an empty id. Text with no such parameter is taken as the id itself, once trimmed. For
// "apple" the digits after "/id" are taken and the query is dropped.
TEST(ExtractAppId, PlayAndAppleAddresses) {
  const AppIdCase cases[] = {
      {"https://play.google.com/store/apps/details?hl=en&id=alpha.beta", "play", "alpha.beta"},
      {"https://play.google.com/store/apps/details?id=alpha.beta&hl=en", "play", "alpha.beta"},
      {"https://play.google.com/store/apps/details?id=", "play", ""},
      {"  com.example.app \n", "play", "com.example.app"},
      {"https://apps.apple.com/us/app/notes/id42?mt=8", "apple", "42"},
      {"https://apps.apple.com/us/app/idle-game/id77", "apple",
       "https://apps.apple.com/us/app/idle-game/id77"},
      {"https://apps.apple.com/app/id123456789", "apple", "123456789"},
      {"1234567", "apple", "1234567"},
      {"   ", "apple", ""},
      {"", "play", ""},
      {"\xE3\x80\x80id=x\xE3\x80\x80", "play", "x"},  // ideographic spaces are trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_app_id(c.url, c.platform), c.id) << c.url << " " << c.platform;
  }
}

class AiConfigTest : public ::testing::Test {
 protected:
  void write_settings(const std::string& text) {
    test::write_file(
        home_.path() / "Library" / "Application Support" / "com.kavrel.app" / "settings.json",
        text);
  }
  test::TempHome home_;
  // The keychain of the test alone, never the desktop's.
  platform::MemoryKeychain keychain_;
  // This must be declared after keychain_, which it takes by reference. Members are destroyed in
  // reverse order, so it is gone before the keychain it refers to.
  platform::ScopedDefaultKeychain use_keychain_{keychain_};
};

// No settings file has been written and the keychain is empty, so the built-in address and model
// remain, and the key is nullopt rather than "".
TEST_F(AiConfigTest, DefaultsWithoutKey) {
  const ai::AIConfig config = build_ai_config();
  EXPECT_EQ(config.api_base_url, "http://localhost:11434/v1");
  EXPECT_EQ(config.model_name, "llama3");
  EXPECT_EQ(config.api_key, std::nullopt);
}

TEST_F(AiConfigTest, SettingsKeyWhenTheKeychainHasNone) {
  write_settings(R"({"apiBaseUrl": "http://127.0.0.1:9/v1", "modelName": "m", "apiKey": "sk-1"})");
  const ai::AIConfig config = build_ai_config();
  EXPECT_EQ(config.api_base_url, "http://127.0.0.1:9/v1");
  EXPECT_EQ(config.model_name, "m");
  EXPECT_EQ(config.api_key, "sk-1");
}

TEST_F(AiConfigTest, KeychainKeyWinsOverTheSettingsKey) {
  write_settings(R"({"apiKey": "sk-settings"})");
  ASSERT_TRUE(keychain_.set_password("com.kavrel.store-credentials", "ai-api-key", "sk-keychain"));
  EXPECT_EQ(build_ai_config().api_key, "sk-keychain");

  // An empty stored key, or a keychain that can't be read, leaves the settings' key.
  ASSERT_TRUE(keychain_.set_password("com.kavrel.store-credentials", "ai-api-key", ""));
  EXPECT_EQ(build_ai_config().api_key, "sk-settings");
  // A usable key is stored again first, so that the fallback below can only come from the lock and
  // not from the empty key.
  ASSERT_TRUE(keychain_.set_password("com.kavrel.store-credentials", "ai-api-key", "sk-keychain"));
  keychain_.set_locked(true);
  EXPECT_EQ(build_ai_config().api_key, "sk-settings");
  keychain_.set_unavailable(true);
  EXPECT_EQ(build_ai_config().api_key, "sk-settings");
}

// An empty key in the settings becomes nullopt, so code using the configuration sees the same
// result as when no key was set.
TEST_F(AiConfigTest, EmptySettingsKeyIsNoKey) {
  write_settings(R"({"apiKey": ""})");
  EXPECT_EQ(build_ai_config().api_key, std::nullopt);
}

}  // namespace
}  // namespace kavrel::cli
