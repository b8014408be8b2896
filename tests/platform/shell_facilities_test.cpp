// The page facilities: the key-value store file, and the store, notification and opener
// operations as the page calls them (through the fake shell's bridge).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"
#include "platform/fake_shell.h"
#include "platform/kv_store.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::platform {
namespace {

using test::read_file;

using Answer = FakeShell::Answer;

// Three layers are at work: the defaults, the file laid over them, and changes in memory. Here the
// file's "light" beats the default "dark", while "lang" comes from the defaults alone.
TEST(KeyValueStore, FileMembersOverTheDefaults) {
  test::TempDir dir;
  const auto file = dir.write_file("settings.json", R"({"theme":"light","apiBaseUrl":"x"})");
  auto store = KeyValueStore::open(file, json::Json{{"theme", "dark"}, {"lang", "en"}});
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->get("theme"), json::Json("light"));
  EXPECT_EQ(store->get("lang"), json::Json("en"));
  // Keys come back sorted, whichever layer they came from.
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"apiBaseUrl", "lang", "theme"}));
  // Filling in defaults does not count as a change, so opening a store alone gives no reason to
  // write.
  EXPECT_FALSE(store->dirty());

  // Reset goes back to the defaults only, so the file's own member "apiBaseUrl" disappears from
  // memory.
  store->reset();
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"lang", "theme"}));
  EXPECT_EQ(store->get("theme"), json::Json("dark"));
  // Clear goes further than reset and drops the defaults too.
  store->clear();
  EXPECT_EQ(store->size(), 0u);
  EXPECT_TRUE(store->dirty());
  // Reloading brings the file back and forgets the changes.
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->get("apiBaseUrl"), json::Json("x"));
  EXPECT_FALSE(store->dirty());
}

TEST(KeyValueStore, SavesIndentedJsonThroughATemporaryFile) {
  test::TempDir dir;
  // Neither the folder nor the file exists yet: opening gives an empty store, and it is save that
  // has to create "nested".
  const auto file = dir / "nested" / "settings.json";
  auto store = KeyValueStore::open(file, json::Json::object());
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->size(), 0u);
  store->set("theme", "dark");
  store->set("headless", false);
  store->set("competitorCacheDays", 7);
  EXPECT_TRUE(store->has("theme"));
  // Remove tells whether the key was there, so the second call on the same key gives false.
  EXPECT_TRUE(store->remove("headless"));
  EXPECT_FALSE(store->remove("headless"));
  ASSERT_TRUE(store->save());
  EXPECT_FALSE(store->dirty());
  // Members are written in key order, not in the order they were set, with two spaces of
  // indentation and no newline at the end. The removed "headless" must not show up.
  EXPECT_EQ(read_file(file), "{\n  \"competitorCacheDays\": 7,\n  \"theme\": \"dark\"\n}");
  // Nothing but the file itself is left in the folder.
  std::vector<std::string> names;
  // A temporary file left behind by save would appear in this listing as a second name.
  for (const auto& e : std::filesystem::directory_iterator(dir / "nested")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner's read and write bits are pinned here; the test leaves the group and other bits
  // open.
  EXPECT_NE(st.st_mode & S_IRUSR, 0u);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

// Each failure must name the full path and the reason, because the caller gets nothing but this
// text. Opening fails for content that is unusable, whereas a missing file is an empty start.
TEST(KeyValueStore, BadFilesAndFoldersGiveClearErrors) {
  test::TempDir dir;
  struct Case {
    std::string content;
    std::string error;
  };
  const auto file = dir / "s.json";
  const std::vector<Case> cases = {
      {"{\"a\":", "store file " + file.string() +
                      " is not valid JSON: EOF while parsing a value at line 1 column 5"},
      {"[1,2]", "store file " + file.string() + " does not hold a JSON object"},
      {"", "store file " + file.string() +
               " is not valid JSON: EOF while parsing a value at line 1 column 0"},
  };
  // The same path is rewritten for every case. The column is the number of characters read before
  // the text ran out: 5 for the cut-off object, 0 for the empty file.
  for (const auto& c : cases) {
    dir.write_file("s.json", c.content);
    auto store = KeyValueStore::open(file, json::Json::object());
    ASSERT_FALSE(store) << c.content;
    EXPECT_EQ(store.error(), c.error);
  }

  std::filesystem::create_directory(dir / "folder.json");
  auto folder = KeyValueStore::open(dir / "folder.json", json::Json::object());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(),
            "failed to read store file " + (dir / "folder.json").string() + ": Is a directory");

  // The file does not exist here, so the error can only come from the defaults, which must be an
  // object like the file itself.
  auto defaults = KeyValueStore::open(dir / "x.json", json::Json::array());
  ASSERT_FALSE(defaults);
  EXPECT_EQ(defaults.error(), "store defaults must be a JSON object");

  // A plain file where the folder should be: reading says so.
  dir.write_file("plain", "x");
  auto under_file = KeyValueStore::open(dir / "plain" / "s.json", json::Json::object());
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "failed to read store file " + (dir / "plain" / "s.json").string() +
                                    ": Not a directory");

  // The folder turns into a plain file before the write: the write fails, the content stays.
  auto blocked = KeyValueStore::open(dir / "later" / "s.json", json::Json::object());
  ASSERT_TRUE(blocked) << blocked.error();
  // At this point "later" does not exist, which is why the open above succeeded; the next line
  // puts a plain file where save needs a folder.
  blocked->set("theme", "dark");
  dir.write_file("later", "x");
  auto saved = blocked->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "failed to write store file " + (dir / "later" / "s.json").string() +
                               ": Not a directory");
  // A failed save must keep the store dirty, otherwise the change would be taken as written and
  // never be tried again.
  EXPECT_TRUE(blocked->dirty());
  EXPECT_EQ(blocked->get("theme"), json::Json("dark"));
}

// The check works on the text of the path, so no file has to exist.
TEST(KeyValueStore, PathsStayInsideTheDataFolder) {
  for (const char* ok : {"settings.json", "a/b.json", "a b.json"}) {
    EXPECT_TRUE(valid_store_path(ok)) << ok;
  }
  // The rule is stricter than staying inside: "./x.json" and "a/./b" would not leave the folder,
  // yet any "." or ".." part is refused. So are an empty path, an absolute one and one that ends
  // in a slash and names no file.
  for (const char* bad :
       {"", "/etc/passwd", "../x.json", "a/../../b.json", "./x.json", "a/", "a/./b"}) {
    EXPECT_FALSE(valid_store_path(bad)) << bad;
  }
}

// The five optional facilities are switched on together. Tests that need the opposite use a plain
// ShellConfig, in which none of these is added.
ShellConfig with_facilities() {
  ShellConfig config;
  config.facilities = {Facility::Store, Facility::Notification, Facility::Opener,
                       Facility::Clipboard, Facility::Downloads};
  return config;
}

// Walks one store through its life over the bridge. Arguments and answers are JSON text, so the
// expected strings also pin the member order and the exact spacing the page receives.
TEST(StoreFacility, LoadSetSaveAsTheFrontEndDoes) {
  test::TempDir data;
  FakeShell shell(with_facilities(), data.path());
  EXPECT_EQ(
      shell.call("plugin:store|load", R"({"path":"settings.json","defaults":{},"autoSave":true})"),
      (Answer{true, "null"}));
  // The answer carries "exists" beside the value, so the page can tell a missing key from a stored
  // null.
  EXPECT_EQ(shell.call("plugin:store|get", R"({"path":"settings.json","key":"theme"})"),
            (Answer{true, R"({"exists":false,"value":null})"}));
  EXPECT_EQ(
      shell.call("plugin:store|set", R"({"path":"settings.json","key":"theme","value":"light"})"),
      (Answer{true, "null"}));
  EXPECT_EQ(
      shell.call("plugin:store|set", R"({"path":"settings.json","key":"headless","value":false})"),
      (Answer{true, "null"}));
  // The load call asked for automatic saving, so the sets above leave a request behind instead of
  // writing at once.
  EXPECT_TRUE(shell.autosave_requested());
  EXPECT_EQ(shell.call("plugin:store|get", R"({"path":"settings.json","key":"theme"})"),
            (Answer{true, R"({"exists":true,"value":"light"})"}));
  EXPECT_EQ(shell.call("plugin:store|has", R"({"path":"settings.json","key":"theme"})"),
            (Answer{true, "true"}));
  EXPECT_EQ(shell.call("plugin:store|keys", R"({"path":"settings.json"})"),
            (Answer{true, R"(["headless","theme"])"}));
  // Values follow the order of the keys, not the order of the calls: "headless" comes before
  // "theme", so false comes first although it was set last.
  EXPECT_EQ(shell.call("plugin:store|values", R"({"path":"settings.json"})"),
            (Answer{true, R"([false,"light"])"}));
  EXPECT_EQ(shell.call("plugin:store|entries", R"({"path":"settings.json"})"),
            (Answer{true, R"([["headless",false],["theme","light"]])"}));
  EXPECT_EQ(shell.call("plugin:store|length", R"({"path":"settings.json"})"), (Answer{true, "2"}));
  // Up to here the changes live in memory only.
  EXPECT_FALSE(std::filesystem::exists(data / "settings.json"));

  // Automatic saving writes what changed; the back end reads the same flat object.
  shell.run_autosave();
  EXPECT_EQ(read_file(data / "settings.json"),
            "{\n  \"headless\": false,\n  \"theme\": \"light\"\n}");

  // The answer tells whether the key was there. The file changes with the explicit save that
  // follows.
  EXPECT_EQ(shell.call("plugin:store|delete", R"({"path":"settings.json","key":"headless"})"),
            (Answer{true, "true"}));
  EXPECT_EQ(shell.call("plugin:store|save", R"({"path":"settings.json"})"), (Answer{true, "null"}));
  EXPECT_EQ(read_file(data / "settings.json"), "{\n  \"theme\": \"light\"\n}");
}

// With automatic saving off, the exit path is the last chance to write. The load gives no defaults
// this time, so that field is optional.
TEST(StoreFacility, KeepsTheFilesMembersAndWritesPendingChangesAtExit) {
  test::TempDir data;
  data.write_file("settings.json", R"({"apiBaseUrl":"http://x","theme":"dark"})");
  ShellConfig config = with_facilities();
  FakeShell shell(std::move(config), data.path());
  ASSERT_TRUE(shell.call("plugin:store|load", R"({"path":"settings.json","autoSave":false})").ok);
  ASSERT_TRUE(
      shell.call("plugin:store|set", R"({"path":"settings.json","key":"theme","value":"system"})")
          .ok);
  // The change is pending, but with autoSave false it must not ask for a save.
  EXPECT_FALSE(shell.autosave_requested());
  shell.cleanup_before_exit();
  // The member the page never touched has to come through the rewrite unchanged.
  EXPECT_EQ(read_file(data / "settings.json"),
            "{\n  \"apiBaseUrl\": \"http://x\",\n  \"theme\": \"system\"\n}");
}

// Every refusal is an answer with ok false and a text, including calls whose arguments are not
// valid JSON. The cases share one shell, so a refused call must not disturb the ones after it.
TEST(StoreFacility, BadCallsAreRefusedWithoutTouchingFiles) {
  test::TempDir data;
  data.write_file("broken.json", "{oops");
  FakeShell shell(with_facilities(), data.path());
  struct Case {
    std::string command;
    std::string args;
    std::string error;
  };
  // Paths are checked on get as well as on load, so skipping the load does not get round the rule.
  // The columns count characters: the cut-off arguments end after 23, and in "{oops" the parser
  // stops at the second character, where a quoted key should begin.
  const std::vector<Case> cases = {
      {"plugin:store|load", R"({"path":"../outside.json"})",
       "store path must be a relative path inside the data folder: ../outside.json"},
      {"plugin:store|get", R"({"path":"/etc/passwd","key":"a"})",
       "store path must be a relative path inside the data folder: /etc/passwd"},
      {"plugin:store|load", R"({})", "missing field `path`"},
      {"plugin:store|load", R"({"path":5})", "invalid type for `path`, expected a string"},
      {"plugin:store|load", R"({"path":"s.json","autoSave":"yes"})",
       "invalid type for `autoSave`, expected a boolean or milliseconds"},
      {"plugin:store|load", R"({"path":"s.json","defaults":[1]})",
       "store defaults must be a JSON object"},
      {"plugin:store|get", R"({"path":"s.json"})", "missing field `key`"},
      {"plugin:store|set", R"({"path":"s.json","key":"a"})", "missing field `value`"},
      {"plugin:store|get", R"([1,2])", "arguments must be a JSON object"},
      {"plugin:store|load", R"({"path":"broken.json"})",
       "store file " + (data / "broken.json").string() +
           " is not valid JSON: key must be a string at line 1 column 2"},
      {"plugin:store|get", R"({"path":"s.json","key":)",
       "invalid arguments for command plugin:store|get: EOF while parsing a value at line 1 "
       "column 23"},
      {"plugin:store|frobnicate", R"({"path":"s.json"})",
       "Command plugin:store|frobnicate not found"},
      {"plugin:updater|check", R"({})", "Command plugin:updater|check not found"},
      {"plugin:", R"({})", "Command plugin: not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell.call(c.command, c.args), (Answer{false, c.error})) << c.command << c.args;
  }
  // The first case would have put its file here, one level above the data folder.
  EXPECT_FALSE(std::filesystem::exists(data.path().parent_path() / "outside.json"));
  // A store file that cannot be parsed is left as it was, not replaced by an empty one.
  EXPECT_EQ(read_file(data / "broken.json"), "{oops");
}

// The shell is built without a data path. Creating it still works, and the error appears only when
// a store is loaded.
TEST(StoreFacility, NoDataFolderNoStore) {
  FakeShell shell(with_facilities());
  EXPECT_EQ(shell.call("plugin:store|load", R"({"path":"settings.json"})"),
            (Answer{false, "failed to resolve app data dir"}));
}

// A facility that was not added answers exactly like a command that does not exist, so the page
// cannot tell the two apart. The data folder is given, which rules it out as the cause of the
// refusal.
TEST(Facilities, OnlyThoseAddedAnswer) {
  test::TempDir data;
  FakeShell shell(ShellConfig{}, data.path());
  EXPECT_EQ(shell.call("plugin:store|load", R"({"path":"settings.json"})"),
            (Answer{false, "Command plugin:store|load not found"}));
  EXPECT_EQ(shell.call("plugin:opener|open_url", R"({"url":"https://example.com"})"),
            (Answer{false, "Command plugin:opener|open_url not found"}));
  EXPECT_EQ(shell.call("cmd_anything", "{}"), (Answer{false, "Command cmd_anything not found"}));
  // The journal lists what reached the system, so an empty one shows that the refused opener call
  // had no effect.
  EXPECT_TRUE(shell.journal().empty());
}

// Permission is not stored anywhere in this test: it follows whether notices can be shown, which
// the second half switches off.
TEST(NotificationFacility, PermissionAndNotices) {
  FakeShell shell(with_facilities());
  EXPECT_EQ(shell.call("plugin:notification|is_permission_granted", "{}"), (Answer{true, "true"}));
  EXPECT_EQ(shell.call("plugin:notification|request_permission", "{}"),
            (Answer{true, "\"granted\""}));
  EXPECT_EQ(shell.call("plugin:notification|notify", R"({"title":"Scan complete","body":"12"})"),
            (Answer{true, "null"}));
  EXPECT_EQ(shell.call("plugin:notification|notify", R"({"body":"12"})"),
            (Answer{false, "missing field `title`"}));
  EXPECT_EQ(shell.call("plugin:notification|notify", R"({"title":"t","body":3})"),
            (Answer{false, "invalid type for `body`, expected a string"}));
  // Three notify calls were made but only the valid one is recorded, so arguments are checked
  // before anything is shown. The entry holds the title without the body.
  EXPECT_EQ(shell.journal(), std::vector<std::string>{"notify Scan complete"});

  // From here on the same questions give "false" and "denied", and a valid notice fails with
  // exactly this text.
  shell.fail_notifications("failed to show notification: no server");
  EXPECT_EQ(shell.call("plugin:notification|is_permission_granted", "{}"), (Answer{true, "false"}));
  EXPECT_EQ(shell.call("plugin:notification|request_permission", "{}"),
            (Answer{true, "\"denied\""}));
  EXPECT_EQ(shell.call("plugin:notification|notify", R"({"title":"t"})"),
            (Answer{false, "failed to show notification: no server"}));
}

TEST(OpenerFacility, HandsOnlyAllowedAddressesToTheSystem) {
  FakeShell shell(with_facilities());
  EXPECT_EQ(shell.call("plugin:opener|open_url", R"({"url":"https://example.com/x"})"),
            (Answer{true, "null"}));
  EXPECT_EQ(shell.call("plugin:opener|open_url", R"({"url":"mailto:a@b.c"})"),
            (Answer{true, "null"}));
  // The last two addresses have a scheme with nothing after it, and "/usr/bin/xterm" has no scheme
  // at all. A scheme like javascript or file must be refused here, since the system would
  // otherwise be asked to open it.
  for (const std::string url : {"ftp://example.com/", "file:///etc/passwd", "/usr/bin/xterm",
                                "javascript:alert(1)", "data:text/html,x", "tel:", "https://"}) {
    EXPECT_EQ(shell.call("plugin:opener|open_url", R"({"url":")" + url + "\"}"),
              (Answer{false, "Not allowed to open url " + url}));
  }
  // Refused addresses leave no entry, so they were stopped before the hand-over and not merely
  // reported as failed.
  EXPECT_EQ(shell.journal(),
            (std::vector<std::string>{"open https://example.com/x", "open mailto:a@b.c"}));
}

TEST(ClipboardFacility, WritesTextOnlyWhenAdded) {
  FakeShell shell(with_facilities());
  EXPECT_EQ(shell.call("plugin:clipboard|write_text", R"({"text":"fitness tracker, 72"})"),
            (Answer{true, "null"}));
  // The type check comes first, so the number is neither converted to text nor written; the
  // journal below stays at one entry.
  EXPECT_EQ(shell.call("plugin:clipboard|write_text", R"({"text":5})"),
            (Answer{false, "invalid type for `text`, expected a string"}));
  // Even with the facility added, the page can write to the clipboard but has no command to read
  // it.
  EXPECT_EQ(shell.call("plugin:clipboard|read_text", "{}"),
            (Answer{false, "Command plugin:clipboard|read_text not found"}));
  EXPECT_EQ(shell.journal(), std::vector<std::string>{"clipboard fitness tracker, 72"});

  test::TempDir data;
  // A second shell with a plain config shows that the command depends on the facility, not on the
  // clipboard itself.
  FakeShell bare(ShellConfig{}, data.path());
  EXPECT_EQ(bare.call("plugin:clipboard|write_text", R"({"text":"x"})"),
            (Answer{false, "Command plugin:clipboard|write_text not found"}));
}

// The app commands answer without any facility being added, unlike the others in these tests. Both
// answers are JSON strings, hence the quotes inside the expected text.
TEST(AppFacility, NameAndVersionAlwaysUpdatesNever) {
  test::TempDir data;
  FakeShell shell(ShellConfig{}, data.path());
  EXPECT_EQ(shell.call("plugin:app|version", "{}"), (Answer{true, "\"0.1.0\""}));
  EXPECT_EQ(shell.call("plugin:app|name", "{}"), (Answer{true, "\"Kavrel\""}));
  // There is no update facility: the page's update calls are refused, so no update shows.
  for (const char* op : {"check", "download_and_install", "download", "install"}) {
    const std::string name = std::string("plugin:updater|") + op;
    EXPECT_EQ(shell.call(name, "{}"), (Answer{false, "Command " + name + " not found"}));
  }
  // Adding all the optional facilities must not bring the update commands in either.
  FakeShell full(with_facilities());
  EXPECT_EQ(full.call("plugin:updater|check", "{}"),
            (Answer{false, "Command plugin:updater|check not found"}));
  EXPECT_TRUE(full.journal().empty());
}

// Binary mode compares the bytes as they are on disk. A missing file reads as empty, so an empty
// result alone does not prove that the file exists.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One shell and one folder serve the whole test, so the order of the steps matters: later names
// depend on the files that earlier calls left in place.
TEST(DownloadFacility, SavesNewFilesInTheDownloadsFolderOnly) {
  test::TempDir data;
  FakeShell shell(with_facilities(), data.path());
  const std::filesystem::path downloads = data.path() / "Downloads";
  // The arguments go through the JSON library, so any name or data is escaped properly and reaches
  // the facility as given.
  const auto save = [&](const std::string& name, const std::string& base64) {
    json::Json args = json::Json::object();
    args["fileName"] = name;
    args["data"] = base64;
    return shell.call("plugin:download|save", json::to_compact(args));
  };
  // The page is told the path really used, which can differ from the name it asked for.
  const auto path_answer = [](const std::filesystem::path& p) {
    json::Json answer = json::Json::object();
    answer["path"] = p.string();
    return Answer{true, json::to_compact(answer)};
  };

  // "a,b\n1,2\n"; the folder is made for the user alone, the file too.
  EXPECT_EQ(save("keywords-2026-12-17.csv", "YSxiCjEsMgo="),
            path_answer(downloads / "keywords-2026-12-17.csv"));
  EXPECT_EQ(read_all(downloads / "keywords-2026-12-17.csv"), "a,b\n1,2\n");
  // This is mode 0700 for the folder and 0600 for the file, compared for equality, so a single
  // extra bit for group or others fails the test.
  EXPECT_EQ(std::filesystem::status(downloads).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(downloads / "keywords-2026-12-17.csv").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The same name again: a new file beside it, the first one untouched.
  EXPECT_EQ(save("keywords-2026-12-17.csv", "eA=="),
            path_answer(downloads / "keywords-2026-12-17 (1).csv"));
  // The number goes before the extension, as in "keywords-2026-12-17 (1).csv", so the new file
  // keeps its type.
  EXPECT_EQ(read_all(downloads / "keywords-2026-12-17.csv"), "a,b\n1,2\n");

  // Paths in the name go nowhere but the folder.
  EXPECT_EQ(save("../../.profile", "eA=="), path_answer(downloads / "profile"));
  // Only the last part of a path is used as the name. Empty data is valid and still gets a file.
  EXPECT_EQ(save("/etc/cron.d/x", ""), path_answer(downloads / "x"));
  // Nothing usable is left of "..", so a fixed name takes its place. In the first case above,
  // ".profile" also loses its leading dot and does not become a hidden file.
  EXPECT_EQ(save("..", "eA=="), path_answer(downloads / "download"));
  EXPECT_FALSE(std::filesystem::exists(data.path() / ".profile"));

  // A link in the way is neither followed nor replaced.
  const std::filesystem::path outside = data.path() / "outside.txt";
  { std::ofstream(outside) << "keep"; }
  std::filesystem::create_symlink(outside, downloads / "report.json");
  // The link counts as a taken name, so the same numbering applies as for an ordinary file.
  EXPECT_EQ(save("report.json", "e30="), path_answer(downloads / "report (1).json"));
  EXPECT_EQ(read_all(outside), "keep");
  EXPECT_EQ(read_all(downloads / "report (1).json"), "{}");

  // Bad calls write nothing.
  const auto before = std::distance(std::filesystem::directory_iterator(downloads), {});
  EXPECT_EQ(save("bad.csv", "not base64!"), (Answer{false, "invalid base64 data"}));
  // Three characters are not a full group of four, so the data is refused although the padding is
  // only one sign short.
  EXPECT_EQ(save("bad.csv", "YQ="), (Answer{false, "invalid base64 data"}));
  EXPECT_EQ(shell.call("plugin:download|save", R"({"data":"eA=="})"),
            (Answer{false, "missing field `fileName`"}));
  EXPECT_EQ(shell.call("plugin:download|save", R"({"fileName":"a","data":7})"),
            (Answer{false, "invalid type for `data`, expected a string"}));
  EXPECT_EQ(shell.call("plugin:download|open", "{}"),
            (Answer{false, "Command plugin:download|open not found"}));
  // The count is taken after all four bad calls, so any one of them leaving a file would change
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), before);

  FakeShell bare(ShellConfig{}, data.path());
  EXPECT_EQ(bare.call("plugin:download|save", R"({"fileName":"a","data":"eA=="})"),
            (Answer{false, "Command plugin:download|save not found"}));
}

// Strict means full groups of four, padding only at the very end, and no characters from outside
// the alphabet. An empty text is a valid input that decodes to an empty string, which is not the
// same as a refusal.
TEST(DownloadFacility, StrictBase64) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", ""},
      {"eA==", "x"},
      {"eHk=", "xy"},
      {"eHl6", "xyz"},
      {"AP8A/w==", std::string("\0\xff\0\xff", 4)},
      {"+/+/", "\xfb\xff\xbf"},
      {"eA", std::nullopt},        // no padding
      {"e===", std::nullopt},      // too much padding
      {"eA==eA==", std::nullopt},  // padding inside
      {"eA=x", std::nullopt},
      {"e A=", std::nullopt},
      {"eA-_", std::nullopt},  // the URL alphabet is not this one
  };
  // The explicit length of 4 in the zero-byte case is needed, because building the string from the
  // literal alone would stop at the first zero byte and expect an empty result.
  for (const auto& [text, expected] : cases) {
    const auto decoded = text::base64_decode_strict(text);
    // Success and refusal are both turned into an optional, so one comparison covers the two kinds
    // of case.
    EXPECT_EQ(decoded ? std::optional<std::string>(*decoded) : std::nullopt, expected) << text;
  }
}

}  // namespace
}  // namespace kavrel::platform
