// Page text and browser detection: the word-boundary cut as a table, cmd_fetch_url_text with
// a scripted browser, cmd_detect_chrome, and browser paths that must not be started.
#include "commands/browser_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "command_env.h"
#include "logging/capture.h"
#include "scraper/chrome_discovery.h"
#include "support/temp_dir.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CommandEnv;
using testing::FakeBrowser;
using testing::Launch;

// The rows pin the rule for text over the limit: look only at the first `limit` bytes, end before
// the last space found there, or, with no space, at the last whole character, then add "...". Text
// that fits comes back unchanged. For "one two three four" at 12 the window is "one two thre", its
// last space is at index 7, and "one two..." results.
TEST(TruncateAtWordBoundary, Table) {
  // With one space and ten more letters this makes 5001 bytes, one over the limit, so the cut must
  // happen.
  const std::string a4990(4990, 'a');
  // After 4999 letters this character fills bytes 4999 and 5000, so a cut at 5000 would split it
  // and the whole character is dropped. After 4998 letters it ends exactly at the limit and stays.
  const std::string e = "é";  // two bytes
  struct Row {
    std::string name;
    std::string text;
    // Counted in bytes, not characters: "ééé ééé ééé" has its second space at index 13, so a limit
    // of 14 keeps two words, while 13 leaves that space outside and keeps one.
    std::size_t limit;
    std::string expected;
  } rows[] = {
      {"short", "hello world", 5000, "hello world"},
      {"empty", "", 5000, ""},
      {"exactly the limit", std::string(5000, 'x'), 5000, std::string(5000, 'x')},
      {"last space at 4990", a4990 + " " + std::string(10, 'b'), 5000, a4990 + "..."},
      {"no space", std::string(5001, 'x'), 5000, std::string(5000, 'x') + "..."},
      {"mark inside a character, no space", std::string(4999, 'x') + e + "tail", 5000,
       std::string(4999, 'x') + "..."},
      {"character ends at the mark", std::string(4998, 'x') + e + "tail", 5000,
       std::string(4998, 'x') + e + "..."},
      {"only a leading space", " " + std::string(5005, 'x'), 5000, "..."},
      {"tabs and line breaks are no boundary", "ab\tcd\nef" + std::string(10, 'g'), 10,
       "ab\tcd\nefgg..."},
      {"space exactly at the limit", std::string(10, 'a') + " b", 10, std::string(10, 'a') + "..."},
      {"space as the last byte", std::string(9, 'a') + " b c", 10, std::string(9, 'a') + "..."},
      {"several spaces, the last wins", "one two three four", 12, "one two..."},
      {"a multi-byte text", "ééé ééé ééé", 14, "ééé ééé..."},
      {"a multi-byte text cut after a word", "ééé ééé ééé", 13, "ééé..."},
      {"limit zero", "abc", 0, "..."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(truncate_at_word_boundary(row.text, row.limit), row.expected) << row.name;
    // The three extra bytes are the "..." added after the cut; the limit does not include them, so
    // even limit zero gives three bytes.
    EXPECT_LE(truncate_at_word_boundary(row.text, row.limit).size(), row.limit + 3) << row.name;
  }
}

TEST(FetchUrlText, ReadsCutsAndAlwaysClosesTheBrowser) {
  // 5091 bytes with the only space at 4990, so the cut falls well before the limit.
  const std::string long_text = std::string(4990, 'a') + " " + std::string(100, 'b');
  struct Row {
    std::string name;
    // Two levels of failure: an empty optional means no browser exists at all, while an unexpected
    // value is a browser that started but could not read the page and must still be closed.
    std::optional<std::expected<std::string, std::string>> page;  // none: the launch fails
    Answer answer;
  } rows[] = {
      {"short page",
       std::expected<std::string, std::string>("# Title\nText"),
       {true, R"("# Title\nText")"}},
      {"long page",
       std::expected<std::string, std::string>(long_text),
       {true, json::quote(std::string(4990, 'a') + "...")}},
      {"no text",
       std::expected<std::string, std::string>(""),
       {false, "Page rendered but no text content found."}},
      {"white space is text", std::expected<std::string, std::string>(" "), {true, R"(" ")"}},
      {"fetch fails",
       std::expected<std::string, std::string>(std::unexpected("Failed to open page: net::ERR")),
       {false, "Failed to open page: net::ERR"}},
      {"launch fails",
       std::nullopt,
       {false, "Chrome not found. Please install Chrome or set the path in Settings."}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CommandEnv env;
    std::shared_ptr<FakeBrowser> browser;
    if (row.page) {
      // The test keeps its own reference so that it can ask for the fetches and closes after the
      // command is done.
      browser = std::make_shared<FakeBrowser>(*row.page);
      env.use_browser(browser);
    }
    logging::CaptureGuard logs;
    EXPECT_EQ(env.call("cmd_fetch_url_text", R"({"url":"https://example.test/p"})"), row.answer);
    // With neither option in the arguments, the launch gets no path and runs headless. The fake
    // records the request before it fails, so the launch failure row has an entry too.
    EXPECT_EQ(env.launches(), (std::vector<Launch>{{std::nullopt, true}}));
    if (browser) {
      EXPECT_EQ(browser->fetched(), std::vector<std::string>{"https://example.test/p"});
      // Exactly one close, also when the fetch failed or the page had no text.
      EXPECT_EQ(browser->closes(), 1);
    }
    // Expected in the launch failure row as well, so this line can't depend on a browser having
    // started.
    auto fetching = logs.find("Fetching URL with Chrome for markdown extraction");
    ASSERT_TRUE(fetching);
    EXPECT_EQ(fetching->field("url"), "https://example.test/p");
    auto extracted = logs.find("Extracted markdown from URL");
    EXPECT_EQ(extracted.has_value(), row.answer.ok);
    // 4990 letters plus the three dots: the count is of the text after the cut, not of the 5091
    // bytes fetched.
    if (extracted && row.name == "long page") EXPECT_EQ(extracted->field("chars"), "4993");
  }
}

TEST(FetchUrlText, BrowserPathAndWindowMode) {
  CommandEnv env;
  // The same object serves all three launches; the fake still answers after it has been closed.
  env.use_browser(std::make_shared<FakeBrowser>(std::string("t")));
  // An explicit null must act like a missing key, for both options.
  for (const char* args :
       {R"({"url":"u","chromePath":"/opt/c","headless":false})",
        R"({"url":"u","chromePath":null,"headless":null})", R"({"url":"u","headless":true})"}) {
    EXPECT_EQ(env.call("cmd_fetch_url_text", args), (Answer{true, R"("t")"}));
  }
  EXPECT_EQ(env.launches(),
            (std::vector<Launch>{{"/opt/c", false}, {std::nullopt, true}, {std::nullopt, true}}));
}

TEST(DetectChrome, PathOrNull) {
  CommandEnv env;
  EXPECT_EQ(env.call("cmd_detect_chrome", "{}"), (Answer{true, R"("/opt/test/chrome")"}));
  // The environment and the dispatcher share one seams object, so a replacement made here applies
  // from the next call on.
  env.seams().detect_chrome = [] { return std::optional<std::string>(); };
  EXPECT_EQ(env.call("cmd_detect_chrome", "{}"), (Answer{true, "null"}));
  // Quotes in a path must be escaped, or the reply would not be valid JSON.
  env.seams().detect_chrome = [] { return std::optional<std::string>("/opt/a \"b\"/chrome"); };
  EXPECT_EQ(env.call("cmd_detect_chrome", "{}"), (Answer{true, R"("/opt/a \"b\"/chrome")"}));

  // The real detection, launching nothing.
  env.seams().detect_chrome = nullptr;
  // The result depends on the machine running the test, so the command is compared with a direct
  // call instead of a fixed path.
  const auto found = scraper::detect_chrome();
  EXPECT_EQ(env.call("cmd_detect_chrome", "{}"),
            (Answer{true, found ? json::quote(*found) : "null"}));
}

// A browser path from the page is started only when it names an executable file, and never
// through a shell or a PATH lookup.
TEST(BrowserPath, OnlyExecutableFilesAreStarted) {
  test::TempHome home;
  test::TempDir dir;
  // Both the script and the "; touch" row would create this file if they were ever executed, so
  // its absence at the end is the proof.
  const auto marker = dir / "ran";
  auto script = dir.write_file("chrome.sh", "#!/bin/sh\ntouch " + marker.string() + "\n");
  ::chmod(script.c_str(), 0644);
  std::filesystem::create_directories(dir / "folder");
  // Declared before the options, which keep only a pointer to it.
  runtime::RecordingSleeper sleeper;
  scraper::ScraperOptions options;
  options.launch.sleeper = &sleeper;

  struct Row {
    std::string path;
    // Used twice: as the whole answer of the fetch command, and inside the progress message of the
    // scan.
    std::string error;
  } rows[] = {
      {(dir / "folder").string(), "Failed to launch Chrome: Is a directory"},
      {script.string(), "Failed to launch Chrome: Permission denied"},
      {(dir / "missing").string(), "Failed to launch Chrome: No such file or directory"},
      {"sh", "Failed to launch Chrome: No such file or directory"},  // not looked up on PATH
      {"/dev/null", "Failed to launch Chrome: Permission denied"},
      {"; touch " + marker.string(), "Failed to launch Chrome: No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // A fresh environment for each row, so that the first engine request and the last progress
    // event below belong to this path.
    CommandEnv env;
    // Replaces the scripted launcher with the real one; the scan engine stays the fake, whose
    // default outcome gives the scan id 0 and the empty results.
    env.seams().launch_browser = scraper_launcher(options);
    EXPECT_EQ(env.call("cmd_fetch_url_text", R"({"url":"http://127.0.0.1:9/","chromePath":)" +
                                                 json::quote(row.path) + "}"),
              (Answer{false, row.error}));
    // In a scan the launch failure is reported and the scan goes on with the raw idea.
    EXPECT_EQ(env.call("cmd_start_poc_scan",
                       R"({"idea":"http://127.0.0.1:9/","languages":[],"aiConfig":)" +
                           std::string(testing::kAiConfig) + R"(,"chromePath":)" +
                           json::quote(row.path) + "}"),
              (Answer{true, R"({"scan_id":0,"results":[]})"}));
    // The last progress event, since the fake engine has no script and reports nothing after the
    // launch failure.
    EXPECT_EQ(env.events("scan-progress").back(),
              R"({"step":"error","message":"Chrome launch failed: )" + row.error +
                  R"(. Using raw input.","progress":0.04})");
    // The engine was still called, with the address itself as the idea because no page text could
    // be read.
    EXPECT_EQ(env.engine().requests().at(0).idea, "http://127.0.0.1:9/");
    EXPECT_FALSE(env.scan().running.load());
  }
  // Checked once after all rows, so a start by either command for any path would show here.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace kavrel::commands
