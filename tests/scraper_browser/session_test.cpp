// The scraper session against the real headless browser and loopback pages.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "helpers.h"
#include "logging/capture.h"
#include "scraper/browser.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using testing::kChromium;
using testing::nothing_left;
using testing::StartupSleeper;

// Runs a session against the real Chromium: launch, log lines, evaluation of JavaScript, then the
// ways a session can end. The helper below stores the address of the caller's sleeper in the
// options, so the sleeper must outlive them. Each test notes the browser's pid while the session
// is open, because the checks for leftovers need it after the browser is gone.
ScraperOptions options_with(StartupSleeper& sleeper) {
  ScraperOptions options;
  options.launch.sleeper = &sleeper;
  return options;
}

TEST(ScraperSession, LaunchesEvaluatesAndLeavesNothingBehind) {
  test::TempHome home;
  test::FakeHttpServer server;
  server.on("GET", "/", test::Reply::html("<html><body><p>hello</p></body></html>"));
  StartupSleeper sleeper;
  logging::CaptureGuard logs;

  auto session = Scraper::launch(kChromium, true, options_with(sleeper));
  ASSERT_TRUE(session.has_value()) << session.error();
  int pid = session->chrome_process().pid();

  auto launching = logs.find("Launching Chrome");
  ASSERT_TRUE(launching);
  EXPECT_EQ(launching->field("chrome"), kChromium);
  EXPECT_EQ(launching->field("headless"), "true");
  auto spawned = logs.find("Chrome spawned");
  ASSERT_TRUE(spawned);
  EXPECT_EQ(spawned->field("pid"), std::to_string(pid));
  EXPECT_TRUE(logs.contains("CDP endpoint found on attempt "));
  // The endpoint must be on the port that was logged at launch, not on that of some other browser.
  EXPECT_TRUE(logs.contains("ws://127.0.0.1:" + *launching->field("port") + "/devtools/browser/"));
  // Starting up asks for a single fixed wait of 500 ms, however many attempts the endpoint took.
  EXPECT_EQ(sleeper.fixed_waits(), std::vector<runtime::Duration>{500ms});
  EXPECT_TRUE(std::filesystem::is_directory(home / ".kavrel" / "chrome-profile"));

  auto page = session->browser().new_page(server.base_url() + "/");
  ASSERT_TRUE(page.has_value()) << page.error();
  // A promise is awaited and gives its resolved value, an object comes back as JSON, and undefined
  // becomes null.
  struct Case {
    std::string expression;
    json::Json value;
  } cases[] = {
      {"1+1", 2},
      {"new Promise((resolve) => setTimeout(() => resolve('later'), 5))", "later"},
      {"document.querySelector('p').textContent", "hello"},
      {"({a: [1, 'x']})", json::Json::parse(R"({"a":[1,"x"]})")},
      {"undefined", nullptr},
  };
  for (const auto& c : cases) {
    auto value = page->evaluate(c.expression);
    ASSERT_TRUE(value.has_value()) << c.expression << ": " << value.error();
    EXPECT_EQ(*value, c.value) << c.expression;
  }
  auto thrown = page->evaluate("(() => { throw new Error('boom'); })()");
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error(), "Error: boom");
  // A rejected promise is reported like a thrown exception, as the error's name and message.
  auto rejected = page->evaluate("Promise.reject(new TypeError('nope'))");
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error(), "TypeError: nope");
  EXPECT_TRUE(page->close().has_value());

  session->close();
  // Signal 0 tests for existence only, and a zombie would still exist, so the process must have
  // been waited for.
  EXPECT_NE(::kill(pid, 0), 0) << "the browser was reaped";
  EXPECT_TRUE(nothing_left(home.str(), pid));
  session->close();  // closing twice is harmless
}

// Three endings leave nothing running: the session going out of scope without close(), the browser
// dying first, and close() after that death.
TEST(ScraperSession, DroppedOrDeadBrowsersAreCleanedUp) {
  test::TempHome home;
  StartupSleeper sleeper;
  int dropped_pid = 0;
  {
    auto session = Scraper::launch(kChromium, true, options_with(sleeper));
    ASSERT_TRUE(session.has_value()) << session.error();
    dropped_pid = session->chrome_process().pid();
  }
  // This has to hold before the next launch, which uses the same home and therefore the same
  // profile folder.
  EXPECT_TRUE(nothing_left(home.str(), dropped_pid));

  // A browser that died under the session: commands fail, close returns normally.
  auto session = Scraper::launch(kChromium, true, options_with(sleeper));
  ASSERT_TRUE(session.has_value()) << session.error();
  // The negative pid in the next call addresses the process group led by the browser, so its
  // helper processes die with it.
  int pid = session->chrome_process().pid();
  ::kill(-pid, SIGKILL);
  auto page = session->browser().new_page("about:blank");
  EXPECT_FALSE(page.has_value());
  session->close();
  EXPECT_TRUE(nothing_left(home.str(), pid));
}

}  // namespace
}  // namespace kavrel::scraper
