/*
 * Checks how the app finds, reads and protects its settings, using real files in temporary folders
 * and the log events that each load leaves behind. The loading tests share a pattern: set up a
 * temporary home, put a file in it, start capturing logs, call load_settings(), then compare both
 * the returned struct and the single event. The later tests cover where the data folder lies for
 * different values of HOME, which folders count as private, and how permissions are tightened at
 * start-up. Order matters throughout, since the environment, the files and the capture must be in
 * place before the call they are meant to affect.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "logging/capture.h"
#include "settings/data_dir.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kavrel::settings {
namespace {

namespace fs = std::filesystem;
using logging::CaptureGuard;
using logging::Level;

// Compared word for word with the logged message, so rewording one in the loader means changing it
// here too.
constexpr const char* kNotFound = "No settings file found, using defaults";
constexpr const char* kLoaded = "Loaded settings from disk";
constexpr const char* kFailed = "Failed to parse settings, using defaults";

// Must spell the same path that app_data_dir() builds from HOME, because load_settings() takes no
// path and expect_event compares the logged one with this.
fs::path settings_path(const test::TempHome& home) {
  return home / "Library" / "Application Support" / "com.kavrel.app" / "settings.json";
}

// Replaces any earlier file, as "wb" truncates, and writes the bytes unchanged so that invalid
// UTF-8 reaches the loader intact. A failed ASSERT in here ends only this helper, not the test
// that called it.
void write_settings(const test::TempHome& home, const std::string& text) {
  const fs::path path = settings_path(home);
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The one settings event of a load: its level and message, and that it names the file.
void expect_event(const CaptureGuard& logs, const test::TempHome& home, Level level,
                  const char* message) {
  const auto events = logs.events_of("kavrel::settings");
  // Guards events[0] below: with no event, indexing would be out of range. It returns from this
  // helper alone, so a caller that reads the events again has to check the size itself.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "kavrel::settings");
  EXPECT_EQ(events[0].level, level);
  EXPECT_EQ(events[0].message, message);
  EXPECT_EQ(events[0].field("path"), settings_path(home).string());
}

TEST(AppSettings, DefaultsAreTheDocumentedOnes) {
  const AppSettings s;
  EXPECT_EQ(s.api_base_url, "http://localhost:11434/v1");
  EXPECT_EQ(s.api_key, "");
  EXPECT_EQ(s.model_name, "llama3");
  EXPECT_EQ(s.provider_type, "ollama");
  EXPECT_EQ(s.chrome_path, "");
  EXPECT_TRUE(s.headless);
  EXPECT_TRUE(s.cli_auth_enabled);
  EXPECT_EQ(s.competitor_cache_days, 7u);
}

// All three cases end as Info with the "not found" message, not as Warn: a file whose text can't
// be obtained is treated like a missing one, and parsing is never reported as failed.
TEST(LoadSettings, FileThatCannotBeReadGivesDefaults) {
  {
    test::TempHome home;  // no file at all
    CaptureGuard logs;
    EXPECT_EQ(load_settings(), AppSettings{});
    expect_event(logs, home, Level::Info, kNotFound);
  }
  {
    test::TempHome home;  // a folder of that name
    fs::create_directories(settings_path(home));
    CaptureGuard logs;
    EXPECT_EQ(load_settings(), AppSettings{});
    expect_event(logs, home, Level::Info, kNotFound);
  }
  {
    test::TempHome home;  // not UTF-8
    // The byte E9 opens a three-byte UTF-8 sequence, but a plain quote follows it, so the text is
    // invalid although the JSON around it is well formed.
    write_settings(home, "{\"modelName\": \"caf\xe9\"}");
    CaptureGuard logs;
    EXPECT_EQ(load_settings(), AppSettings{});
    expect_event(logs, home, Level::Info, kNotFound);
  }
}

TEST(LoadSettings, ValidObjectsKeepDefaultsForMissingKeys) {
  AppSettings only_headless;
  only_headless.headless = false;
  AppSettings all;
  all.api_base_url = "https://api.example.test/v1";
  all.api_key = "k";
  all.model_name = "gpt-x";
  all.provider_type = "openai";
  all.chrome_path = "/usr/bin/chromium";
  all.headless = false;
  all.cli_auth_enabled = false;
  // The largest value a u32 holds; the next one up, 4294967296, is among the rejected cases of the
  // following test.
  all.competitor_cache_days = 4294967295u;
  // Only modelName takes effect in this case. HEADLESS and api_key differ from the real keys
  // headless and apiKey, so their wrongly typed values cause no error.
  AppSettings with_theme;
  with_theme.model_name = "m";

  struct Case {
    const char* text;
    AppSettings expected;
  };
  const Case cases[] = {
      {"{}", AppSettings{}},
      {"  {}\n\n\t ", AppSettings{}},
      {R"({"headless": false})", only_headless},
      {R"({"apiBaseUrl":"https://api.example.test/v1","apiKey":"k","modelName":"gpt-x",
          "providerType":"openai","chromePath":"/usr/bin/chromium","headless":false,
          "cliAuthEnabled":false,"competitorCacheDays":4294967295})",
       all},
      // Keys of the front end's own are ignored, whatever they hold.
      {R"({"theme": {"dark": [1, null]}, "modelName": "m", "HEADLESS": "x", "api_key": 5})",
       with_theme},
  };
  // A new home for each case keeps one case's file from being seen by the next.
  for (const auto& c : cases) {
    test::TempHome home;
    write_settings(home, c.text);
    CaptureGuard logs;
    EXPECT_EQ(load_settings(), c.expected) << c.text;
    expect_event(logs, home, Level::Info, kLoaded);
  }
}

// Loading is all or nothing. Most cases hold a valid modelName of "m" before the fault, so a
// loader that kept the fields read so far would return "m" and fail the comparison with the
// defaults.
TEST(LoadSettings, AnyRuleBrokenGivesAllDefaults) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and point at the last character consumed. In the -1 case the value fills
  // columns 43 and 44, hence column 44; in the duplicate case the second key's closing quote is at
  // column 30. An empty file, or a sequence at the top, gives column 0.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"modelName": "m", "competitorCacheDays": -1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 44"},
      {R"({"modelName": "m", "competitorCacheDays": 1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 45"},
      {R"({"modelName": "m", "competitorCacheDays": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 52"},
      {R"({"modelName": "m", "competitorCacheDays": "7"})",
       "invalid type: string \"7\", expected u32 at line 1 column 45"},
      {R"({"modelName": "m", "chromePath": null})",
       "invalid type: null, expected a string at line 1 column 37"},
      {R"({"modelName": "m", "headless": "no"})",
       "invalid type: string \"no\", expected a boolean at line 1 column 35"},
      {R"({"modelName": "m", "modelName": "n"})",
       "duplicate field `modelName` at line 1 column 30"},
      {R"({"modelName": "m"} x)", "trailing characters at line 1 column 20"},
      {R"({"modelName": "m"}{})", "trailing characters at line 1 column 19"},
      {R"(["m"])", "invalid type: sequence, expected struct AppSettings at line 1 column 0"},
      {"\"m\"", "invalid type: string \"m\", expected struct AppSettings at line 1 column 3"},
      {R"({"modelName": "m")", "EOF while parsing an object at line 1 column 17"},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    write_settings(home, c.text);
    CaptureGuard logs;
    EXPECT_EQ(load_settings(), AppSettings{}) << c.text;
    expect_event(logs, home, Level::Warn, kFailed);
    const auto events = logs.events_of("kavrel::settings");
    // Needed because the size check inside expect_event doesn't stop this loop.
    if (events.size() == 1) {
      EXPECT_EQ(events[0].field("error"), c.error) << c.text;
      // error first, then path, both written plainly
      EXPECT_EQ(events[0].text(), std::string(" WARN kavrel::settings: ") + kFailed + " error=" +
                                      c.error + " path=" + settings_path(home).string());
    }
  }
}

// Guards against caching: an edit, and then a removal, must show on the very next call.
TEST(LoadSettings, EachCallReadsTheFileAnew) {
  test::TempHome home;
  write_settings(home, R"({"modelName": "first"})");
  EXPECT_EQ(load_settings().model_name, "first");
  write_settings(home, R"({"modelName": "second"})");
  EXPECT_EQ(load_settings().model_name, "second");
  fs::remove(settings_path(home));
  EXPECT_EQ(load_settings().model_name, "llama3");
}

TEST(AppDataDir, FollowsHome) {
  {
    test::ScopedEnv home("HOME", "/Users/me");
    EXPECT_EQ(app_data_dir(), fs::path("/Users/me/Library/Application Support/com.kavrel.app"));
  }
  {
    // An empty HOME is used as it stands, which makes the result a relative path; it does not lead
    // to the account's home.
    test::ScopedEnv home("HOME", "");
    EXPECT_EQ(app_data_dir(), fs::path("Library/Application Support/com.kavrel.app"));
  }
}

TEST(AppDataDir, WithoutAUsableHomeTheAccountHomeStandsIn) {
  const auto account = detail::account_home();
  // Must stop the test here, since the optional is dereferenced on the next line.
  ASSERT_TRUE(account.has_value());
  const fs::path expected = *account / "Library" / "Application Support" / "com.kavrel.app";
  {
    test::ScopedEnv home("HOME");
    EXPECT_EQ(app_data_dir(), expected);
  }
  {
    test::ScopedEnv home("HOME", "/home/caf\xe9");  // not UTF-8
    EXPECT_EQ(app_data_dir(), expected);
  }
}

TEST(AppDataDir, PrivateFolderMustBeOurs) {
  test::TempDir tmp;
  const fs::path fresh = tmp / "new";
  ASSERT_TRUE(detail::ensure_private_dir(fresh));
  // lstat describes the entry itself, so a link would not pass for the folder it points to.
  struct stat st {};
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(detail::ensure_private_dir(fresh));  // again: still fine

  const fs::path open = tmp / "open";
  fs::create_directory(open);
  // Set explicitly because the mode given by create_directory is reduced by the umask.
  fs::permissions(open, fs::perms::all);
  EXPECT_FALSE(detail::ensure_private_dir(open));

  const fs::path link = tmp / "link";
  // The link's target is the folder accepted above, so the refusal can only come from the link
  // itself.
  fs::create_directory_symlink(fresh, link);
  EXPECT_FALSE(detail::ensure_private_dir(link));

  const fs::path file = tmp.write_file("file", "x");
  EXPECT_FALSE(detail::ensure_private_dir(file));

  // Giving a folder to another user generally takes root, so this part is skipped for ordinary
  // accounts. The folder is made private first, leaving the owner as the only reason for refusal.
  if (::geteuid() == 0) {
    const fs::path foreign = tmp / "foreign";
    ASSERT_TRUE(detail::ensure_private_dir(foreign));
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(detail::ensure_private_dir(foreign));
  }
}

TEST(AppDataDir, LastResortIsAPrivateFolderUnderTmp) {
  test::TempDir tmp;
  // The name carries the effective user id, for example kavrel-501 for id 501, so users sharing
  // one temporary folder don't collide.
  const fs::path preferred = tmp / ("kavrel-" + std::to_string(::geteuid()));
  EXPECT_EQ(detail::private_fallback_home(tmp.path()), preferred);

  // Someone else got there first with a folder open to all: never use it.
  test::TempDir tmp2;
  const fs::path planted = tmp2 / ("kavrel-" + std::to_string(::geteuid()));
  fs::create_directory(planted);
  fs::permissions(planted, fs::perms::all);
  CaptureGuard logs;
  const fs::path chosen = detail::private_fallback_home(tmp2.path());
  EXPECT_NE(chosen, planted);
  // The replacement is a sibling of the refused folder, and the repeated call below must return it
  // again, or data would be scattered over several folders in one run.
  EXPECT_EQ(chosen.parent_path(), tmp2.path());
  struct stat st {};
  ASSERT_EQ(::lstat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(detail::private_fallback_home(tmp2.path()), chosen);  // the same for the process
  EXPECT_TRUE(logs.find("Data folder is not private, using a temporary one").has_value());
}

// The data folder and the settings file belong to the user alone: made private, and closed
// to others at start-up when an older run left them open.
TEST(SecureDataDir, MakesAndTightensTheFolderAndTheSettingsFile) {
  // The mask 07777 also keeps the setuid, setgid and sticky bits, so an unexpected one would fail
  // the comparison.
  auto mode_of = [](const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  test::TempDir tmp;
  const fs::path fresh = tmp / "Library" / "Application Support" / "com.kavrel.app";
  secure_data_dir(fresh);
  EXPECT_EQ(mode_of(fresh), 0700u);
  EXPECT_TRUE(fs::is_directory(fresh.parent_path()));

  // Starts from modes others can read, 0755 and 0644, set by chmod so that the umask has no say;
  // the call must bring them to 0700 and 0600.
  const fs::path old = tmp / "old";
  fs::create_directory(old);
  ::chmod(old.c_str(), 0755);
  tmp.write_file("old/settings.json", "{}");
  ::chmod((old / "settings.json").c_str(), 0644);
  tmp.write_file("old/other.txt", "x");
  ::chmod((old / "other.txt").c_str(), 0644);
  secure_data_dir(old);
  EXPECT_EQ(mode_of(old), 0700u);
  EXPECT_EQ(mode_of(old / "settings.json"), 0600u);
  EXPECT_EQ(mode_of(old / "other.txt"), 0644u);  // the database helper owns its own files

  // A settings "file" that is a link is not followed: its target stays as it was.
  const fs::path linked = tmp / "linked";
  fs::create_directory(linked);
  const fs::path target = tmp.write_file("target.json", "{}");
  ::chmod(target.c_str(), 0644);
  // A plain chmod on this path would follow the link and alter target.json, which lies outside the
  // data folder.
  fs::create_symlink(target, linked / "settings.json");
  secure_data_dir(linked);
  EXPECT_EQ(mode_of(target), 0644u);

  // A file where the folder should be is left as it is (the steps that use the folder report it).
  const fs::path file = tmp.write_file("not-a-folder", "x");
  ::chmod(file.c_str(), 0644);
  secure_data_dir(file);
  EXPECT_EQ(mode_of(file), 0644u);
}

}  // namespace
}  // namespace kavrel::settings
