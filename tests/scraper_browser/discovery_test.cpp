// Finding a browser, the profile folder and its repair, and the browser's command line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "helpers.h"
#include "scraper/browser.h"

namespace kavrel::scraper {
namespace {

namespace fs = std::filesystem;
using testing::write_script;

// Install locations are tried in list order, and names are looked up in PATH when none of the
// locations exists. The empty result is nullopt, not an empty path.
TEST(DetectChrome, InstallLocationsInOrderThenThePathLookups) {
  test::TempDir dir;
  auto chrome = dir.write_file("Google Chrome", "");
  auto brave = dir.write_file("Brave Browser", "");
  fs::create_directories(dir / "Chromium");  // any file system object counts
  auto bin = dir / "bin";
  // Both names exist in this folder, so the order of the names, not the order of the files, has to
  // decide between them.
  auto path_chromium = write_script(bin / "chromium", "exit 0\n");
  auto path_chrome = write_script(bin / "google-chrome", "exit 0\n");
  auto only_chromium = dir / "bin2";
  auto path_chromium_2 = write_script(only_chromium / "chromium", "exit 0\n");
  // PATH is replaced, not extended, so a browser installed on the machine cannot change the
  // results.
  test::ScopedEnv path("PATH", bin.string());

  const std::vector<std::string> names = {"google-chrome", "chromium"};
  struct Case {
    std::string name;
    ChromeSearch search;
    std::optional<std::string> expected;
  } cases[] = {
      {"chrome before brave", {{dir / "absent", chrome, brave}, names}, chrome.string()},
      {"a folder counts",
       {{dir / "absent", dir / "Chromium", brave}, names},
       (dir / "Chromium").string()},
      {"path lookups in order", {{dir / "absent"}, names}, path_chrome.string()},
      {"no lookups", {{dir / "absent"}, {}}, std::nullopt},
      {"nothing anywhere", {{}, {"kavrel-no-browser"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_chrome(c.search), c.expected) << c.name;

  // This folder holds just "chromium", so the lookup has to go on to the second name after
  // "google-chrome" is not found.
  test::ScopedEnv path2("PATH", only_chromium.string());
  EXPECT_EQ(detect_chrome({{dir / "absent"}, names}), path_chromium_2.string());
}

TEST(DetectChrome, DefaultSearchPrefersChromeThenChromiumThenBrave) {
  const auto& search = default_chrome_search();
  // Gives the index of a path in the install list. A path that is not listed gives the list's
  // size, because std::find then returns the end.
  auto position = [&](const fs::path& p) {
    return std::find(search.install_locations.begin(), search.install_locations.end(), p) -
           search.install_locations.begin();
  };
  EXPECT_LT(position("/usr/bin/google-chrome"), position("/usr/bin/chromium"));
  EXPECT_LT(position("/usr/bin/chromium"), position("/usr/bin/brave-browser"));
  // An index below the size proves that Brave is listed. Through the two comparisons above, the
  // same then holds for Chrome and Chromium, which must come before it.
  EXPECT_LT(position("/usr/bin/brave-browser"), static_cast<long>(search.install_locations.size()));
  EXPECT_EQ(search.path_names, (std::vector<std::string>{"google-chrome", "chromium"}));
  // This machine has Debian's chromium.
  EXPECT_TRUE(detect_chrome().has_value());
}

// Every block sets the variables through scoped objects, so one block's environment does not leak
// into the next.
TEST(ProfileDir, HomeThenUserProfileThenTheCurrentFolder) {
  test::TempDir home, user_profile, cwd;
  {
    test::ScopedEnv h("HOME", home.str());
    // The call does more than name the folder: it also creates it, parents included.
    auto dir = chrome_profile_dir();
    EXPECT_EQ(dir, home / ".kavrel" / "chrome-profile");
    EXPECT_TRUE(fs::is_directory(dir));
  }
  {
    // HOME is given no value here, so the lookup has to fall through to USERPROFILE.
    test::ScopedEnv h("HOME");
    test::ScopedEnv u("USERPROFILE", user_profile.str());
    EXPECT_EQ(chrome_profile_dir(), user_profile / ".kavrel" / "chrome-profile");
  }
  {
    test::ScopedEnv h("HOME", std::string("/tmp/\xff\xfe"));  // not UTF-8: skipped
    test::ScopedEnv u("USERPROFILE", user_profile.str());
    EXPECT_EQ(chrome_profile_dir(), user_profile / ".kavrel" / "chrome-profile");
  }
  {
    test::ScopedEnv h("HOME");
    test::ScopedEnv u("USERPROFILE");
    // The result is relative to the current folder, so the test moves into a temporary one for the
    // call. It goes back before checking, and therefore looks for the created folder through the
    // absolute cwd path.
    auto previous = fs::current_path();
    fs::current_path(cwd.path());
    auto dir = chrome_profile_dir();
    fs::current_path(previous);
    EXPECT_EQ(dir, fs::path(".") / ".kavrel" / "chrome-profile");
    EXPECT_TRUE(fs::is_directory(cwd / ".kavrel" / "chrome-profile"));
  }
  {
    // A home where the folder cannot be made: the path comes back all the same.
    test::TempDir blocked;
    // A plain file with the name of the parent folder makes creating the directory fail.
    blocked.write_file(".kavrel", "a file in the way");
    test::ScopedEnv h("HOME", blocked.str());
    EXPECT_EQ(chrome_profile_dir(), blocked / ".kavrel" / "chrome-profile");
  }
}

// The port must have been released by the time find_free_port() returns, or the bind below would
// fail because the address is in use.
TEST(FreePort, IsABindableLoopbackPort) {
  auto port = find_free_port();
  EXPECT_NE(port, 0);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Socket addresses hold the port and the address in network byte order, hence htons and htonl.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Covers plain files, a link to an existing file and a dangling link, next to a file that has to
// stay.
TEST(CleanupProfile, RemovesLocksAndSavedSessionsOnly) {
  test::TempDir profile;
  for (const char* f :
       {"SingletonCookie", "Default/Current Session", "Default/Current Tabs", "keep.txt"})
    profile.write_file(f, "x");
  // Sits behind the SingletonLock link. Its survival shows that cleanup removes the link and does
  // not follow it.
  auto target = profile.write_file("lock-target", "stays");
  fs::create_symlink(target, profile / "SingletonLock");
  fs::create_symlink(profile / "nowhere", profile / "SingletonSocket");  // a dangling link

  cleanup_profile(profile.path());
  // symlink_status looks at the link itself. Plain exists() follows links, so it would report the
  // dangling SingletonSocket as gone even if it were still there.
  for (const char* f : {"SingletonLock", "SingletonSocket", "SingletonCookie",
                        "Default/Current Session", "Default/Current Tabs"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(profile / f))) << f;
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::exists(profile / "keep.txt"));

  test::TempDir empty;
  cleanup_profile(empty.path());  // nothing there: nothing happens
  // A missing profile folder must not raise an error, and it must not be created either, which the
  // empty parent shows.
  cleanup_profile(empty / "missing");
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

// Default/Preferences is repaired through profile.exit_type and Local State through
// profile.exited_cleanly. A value that is missing or of the wrong type is replaced too, but a
// missing profile object is not added.
TEST(CleanupProfile, RepairsPreferencesAndLocalState) {
  struct Case {
    std::string name;
    std::string file;  // "Default/Preferences" or "Local State"
    std::string before;
    std::optional<std::string> after;  // nullopt: the file is not rewritten
  } cases[] = {
      {"crashed exit", "Default/Preferences",
       R"({"a":1,"profile":{"exit_type":"Crashed","name":"P"},"z":[1]})",
       R"({"a":1,"profile":{"exit_type":"Normal","name":"P"},"z":[1]})"},
      {"missing exit type", "Default/Preferences", R"({"profile":{}})",
       R"({"profile":{"exit_type":"Normal"}})"},
      {"exit type of another type", "Default/Preferences", R"({"profile":{"exit_type":3}})",
       R"({"profile":{"exit_type":"Normal"}})"},
      {"already normal", "Default/Preferences",
       "{ \"profile\" : { \"exit_type\" : \"Normal\" } }\n", std::nullopt},
      {"no profile", "Default/Preferences", R"({"other":{"exit_type":"Crashed"}})", std::nullopt},
      {"not json", "Default/Preferences", "{not json", std::nullopt},
      {"not an object", "Default/Preferences", R"([{"profile":{}}])", std::nullopt},
      {"not utf-8", "Default/Preferences", "{\"profile\":{\"exit_type\":\"\xff\"}}", std::nullopt},
      {"profile not an object", "Default/Preferences", "{ \"profile\": 5 }", R"({"profile":5})"},
      {"unclean", "Local State", R"({"profile":{"exited_cleanly":false,"x":1}})",
       R"({"profile":{"exited_cleanly":true,"x":1}})"},
      {"missing flag", "Local State", R"({"profile":{}})",
       R"({"profile":{"exited_cleanly":true}})"},
      {"string true", "Local State", R"({"profile":{"exited_cleanly":"true"}})",
       R"({"profile":{"exited_cleanly":true}})"},
      {"already clean", "Local State", "{\"profile\": {\"exited_cleanly\": true}}", std::nullopt},
  };
  // Each case gets a new profile folder, so one case's files cannot affect the next.
  for (const auto& c : cases) {
    test::TempDir profile;
    auto file = profile.write_file(c.file, c.before);
    // The file is dated a day back so that a rewrite with identical bytes would still show, as a
    // newer modification time.
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, old_time);
    cleanup_profile(profile.path());
    if (c.after) {
      // The comparison is by text, so it also fixes the form of the output: compact, with keys in
      // their old order, as in a, profile, z. That is why a profile of 5 counts as rewritten: its
      // value stays, but the spaces go.
      EXPECT_EQ(test::read_file(file), *c.after) << c.name;
    } else {
      EXPECT_EQ(test::read_file(file), c.before) << c.name;
      EXPECT_EQ(fs::last_write_time(file), old_time) << c.name;
    }
  }

  // A broken Preferences file does not stop the Local State repair.
  test::TempDir profile;
  // The unreadable file must be skipped without an exception that would keep cleanup from reaching
  // Local State.
  profile.write_file("Default/Preferences", "garbage");
  auto state = profile.write_file("Local State", R"({"profile":{"exited_cleanly":false}})");
  cleanup_profile(profile.path());
  EXPECT_EQ(test::read_file(state), R"({"profile":{"exited_cleanly":true}})");
}

TEST(ChromeCommand, TheSessionCommandLine) {
  // The 29 switches that are the same in every mode. The optional ones go before or after this
  // block, not inside it.
  const std::vector<std::string> middle = {
      "--disable-background-networking",
      "--enable-features=NetworkService,NetworkServiceInProcess",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-breakpad",
      "--disable-client-side-phishing-detection",
      "--disable-component-extensions-with-background-pages",
      "--disable-default-apps",
      "--disable-dev-shm-usage",
      "--disable-extensions",
      "--disable-features=TranslateUI,ChromeWhatsNewUI,OptimizationHints,MediaRouter",
      "--disable-hang-monitor",
      "--disable-ipc-flooding-protection",
      "--disable-popup-blocking",
      "--disable-prompt-on-repost",
      "--disable-renderer-backgrounding",
      "--disable-sync",
      "--force-color-profile=srgb",
      "--metrics-recording-only",
      "--password-store=basic",
      "--use-mock-keychain",
      "--disable-blink-features=AutomationControlled",
      "--disable-gpu",
      "--disable-translate",
      "--disable-crash-reporter",
      "--hide-crash-restore-bubble",
      "--disable-component-update",
      "--disable-domain-reliability",
      "--no-pings",
  };
  // Builds the whole command line for one mode: five leading arguments, two sandbox switches for
  // root, the common block, three headless switches, then the window and its page.
  auto expected = [&](bool headless, bool root) {
    std::vector<std::string> args = {
        "--remote-debugging-port=41234", "--user-data-dir=/home/u/.kavrel/chrome-profile",
        "--window-size=1280,900", "--no-first-run", "--no-default-browser-check"};
    if (root) args.insert(args.end(), {"--no-sandbox", "--disable-setuid-sandbox"});
    args.insert(args.end(), middle.begin(), middle.end());
    if (headless) args.insert(args.end(), {"--headless=new", "--hide-scrollbars", "--mute-audio"});
    args.insert(args.end(), {"--new-window", "about:blank"});
    return args;
  };
  const fs::path profile = "/home/u/.kavrel/chrome-profile";
  for (bool headless : {true, false}) {
    for (bool root : {true, false}) {
      // All four combinations are compared as whole vectors, so a change of order fails as well as
      // a missing switch.
      auto args = chrome_arguments(41234, profile, headless, root);
      EXPECT_EQ(args, expected(headless, root)) << headless << root;
      EXPECT_EQ(std::count(args.begin(), args.end(), "--remote-allow-origins=*"), 0);
    }
  }
  // Five leading, 29 common and two closing arguments make 36. Root adds two and headless three,
  // which gives 41.
  EXPECT_EQ(chrome_arguments(41234, profile, true, true).size(), 41u);
  EXPECT_EQ(chrome_arguments(41234, profile, false, false).size(), 36u);

  // The last three arguments are headless, the arm64 wrapper and root. Without the wrapper the
  // browser itself is the program.
  auto plain = chrome_command("/opt/chrome", 41234, profile, true, false, true);
  EXPECT_EQ(plain.program, "/opt/chrome");
  EXPECT_EQ(plain.args, expected(true, true));
  EXPECT_EQ(plain.port, 41234);

  // With the wrapper, arch becomes the program and the browser's path moves into the arguments,
  // behind -arm64. The browser's own arguments then start at index 2.
  auto arm = chrome_command("/opt/chrome", 41234, profile, false, true, false);
  EXPECT_EQ(arm.program, "/usr/bin/arch");
  // Stops the test before the indexing and the begin() + 2 below could run past a shorter list.
  ASSERT_GE(arm.args.size(), 3u);
  EXPECT_EQ(arm.args[0], "-arm64");
  EXPECT_EQ(arm.args[1], "/opt/chrome");
  EXPECT_EQ(std::vector<std::string>(arm.args.begin() + 2, arm.args.end()), expected(false, false));
  // Holds because these tests run on Linux.
  EXPECT_FALSE(is_macos_arm64());
}

}  // namespace
}  // namespace kavrel::scraper
