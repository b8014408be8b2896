// The Google Play cookie bootstrap against the real headless browser and a fake Google
// Play page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "helpers.h"
#include "logging/capture.h"
#include "scraper/browser.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using testing::kChromium;
using testing::nothing_left;
using testing::read_lines;
using testing::StartupSleeper;
using testing::write_script;

// A consent page: one cookie from the server, one from the consent button. Only the
// first matching button may be clicked, and nothing that is not a button.
constexpr const char* kConsentPage = R"HTML(<!doctype html>
<html><body>
<a href="#" onclick="document.cookie = 'link=1'">Accept via link</a>
<div role="button" onclick="document.cookie = 'div=1'">I agree</div>
<button onclick="document.cookie = 'no=1'">No thanks</button>
<button onclick="document.cookie = 'CONSENT=YES+1'"><span>I </span>AGREE</button>
<button onclick="document.cookie = 'second=1'">Accept all</button>
</body></html>)HTML";

// The members depend on their order: launches is built from bin, and chrome from both launches and
// bin. The wrapper script ends in exec, so the browser takes over the shell's process id and no
// shell stays behind as its parent.
struct Bench {
  test::TempHome home;
  test::TempDir bin;
  test::FakeHttpServer server;
  std::filesystem::path launches = bin / "launches.txt";
  // The real browser behind a wrapper that counts launches.
  std::string chrome = write_script(bin / "chrome", "echo launched >> '" + launches.string() +
                                                        "'\nexec " + kChromium + " \"$@\"\n")
                           .string();
  // Declared after the server, so the address override is undone before the server it points to
  // goes away.
  std::optional<test::ScopedEnv> host;
  StartupSleeper sleeper;
  ScraperOptions options;
  gp_http::CookieCache cookies;  // the run's cache, empty at the start

  Bench() {
    host.emplace("KAVREL_HOST_GOOGLE_PLAY", server.base_url());
    // The options hold a pointer to the bench's own sleeper, so options taken from a bench must
    // not outlive it.
    options.launch.sleeper = &sleeper;
  }
  // The wrapper writes one line per launch. Before the first launch the file does not exist, which
  // reads as no lines and gives 0.
  std::size_t launch_count() const { return read_lines(launches).size(); }
};

// The button that must be clicked has its text split by a span and partly in capitals, so matching
// has to use the joined text and ignore case. A click on any other element would add a cookie and
// break the exact comparison below.
TEST(GpCookieBootstrap, ClicksTheFirstConsentButtonReadsTheCookiesAndCachesThem) {
  Bench bench;
  bench.server.on("GET", "/store/apps",
                  test::Reply::html(kConsentPage).header("Set-Cookie", "NID=abc; Path=/"));
  logging::CaptureGuard logs;

  auto cookies = bootstrap_gp_cookies(bench.cookies, bench.chrome, true, bench.options);
  ASSERT_TRUE(cookies.has_value()) << cookies.error();
  // In the browser's reply order, which the browser chooses.
  EXPECT_THAT(*cookies, ::testing::AnyOf("CONSENT=YES+1; NID=abc", "NID=abc; CONSENT=YES+1"));
  EXPECT_EQ(bench.launch_count(), 1u);
  // These waits are recorded but not slept. The short endpoint polls are left out because their
  // number depends on how fast the browser starts.
  EXPECT_EQ(bench.sleeper.fixed_waits(), (std::vector<runtime::Duration>{500ms, 3s, 1s}));
  EXPECT_EQ(bench.server.request_count("/store/apps"), 1u);
  EXPECT_TRUE(logs.find("Bootstrapping GP cookies via Chrome..."));
  auto done = logs.find("GP cookies bootstrapped");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field("cookie_count"), "2");
  EXPECT_EQ(bench.cookies.get(), *cookies);
  auto spawned = logs.find("Chrome spawned");
  ASSERT_TRUE(spawned);
  // The temporary home is part of the profile path on the browser's command line. The pid is also
  // passed as a process group, to find helpers whose command line does not mention that path.
  EXPECT_TRUE(nothing_left(bench.home.str(), std::stoi(*spawned->field("pid"))));

  // Cached now: no browser, the same value.
  logs.clear();
  auto again = bootstrap_gp_cookies(bench.cookies, bench.chrome, true, bench.options);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *cookies);
  EXPECT_EQ(bench.launch_count(), 1u);
  auto cached = logs.find("Using cached GP cookies");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->level, logging::Level::Debug);
  EXPECT_FALSE(logs.find("Bootstrapping GP cookies via Chrome..."));
}

TEST(GpCookieBootstrap, TheHeaderKeepsTheReplyOrderAndOnlyNamesAndValues) {
  EXPECT_EQ(cookie_header({{"a", "1", "x.test", "/"}, {"b", "2", "y.test", "/p"}}), "a=1; b=2");
  // Values are copied as they are, without quoting or escaping, so "=1;" gives "a==1;".
  EXPECT_EQ(cookie_header({{"b", "2", "", ""}, {"a", "=1;", "", ""}}), "b=2; a==1;");
  EXPECT_EQ(cookie_header({}), "");
}

// Both threads start with an empty cache. One has to wait for the other and take its value, or the
// launch count would be 2.
TEST(GpCookieBootstrap, TwoBootstrapsAtOnceLaunchOneBrowser) {
  Bench bench;
  bench.server.on("GET", "/store/apps",
                  test::Reply::html("<body>No prompt here</body>").header("Set-Cookie", "NID=one"));
  // Each thread writes to its own variable, and both are read after the joins. A default
  // std::expected holds an empty string, so the value checks matter as well as has_value().
  std::expected<std::string, std::string> first, second;
  std::thread a(
      [&] { first = bootstrap_gp_cookies(bench.cookies, bench.chrome, true, bench.options); });
  std::thread b(
      [&] { second = bootstrap_gp_cookies(bench.cookies, bench.chrome, true, bench.options); });
  a.join();
  b.join();
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*first, "NID=one");
  EXPECT_EQ(*second, "NID=one");
  EXPECT_EQ(bench.launch_count(), 1u);
  EXPECT_TRUE(nothing_left(bench.home.str()));
}

// An empty string in the cache means "fetched, no cookies" and differs from nullopt, which means
// "not fetched yet". If the two were confused, every call for such a page would start a browser.
TEST(GpCookieBootstrap, APageWithoutCookiesCachesTheEmptyValue) {
  Bench bench;
  bench.server.on("GET", "/store/apps", test::Reply::html("<body><button>Later</button></body>"));
  auto cookies = bootstrap_gp_cookies(bench.cookies, bench.chrome, true, bench.options);
  ASSERT_TRUE(cookies.has_value()) << cookies.error();
  EXPECT_EQ(*cookies, "");
  EXPECT_EQ(bench.cookies.get(), "");
  auto again = bootstrap_gp_cookies(bench.cookies, bench.chrome, true, bench.options);
  // True just when the result holds a value and that value is empty; an error would compare
  // unequal.
  EXPECT_EQ(again, std::string());
  EXPECT_EQ(bench.launch_count(), 1u);
}

TEST(GpCookieBootstrap, FailuresCacheNothingAndLeaveNoBrowser) {
  Bench bench;
  // Finds nothing even on a machine with a browser installed, so the case with an empty path fails
  // the same way everywhere.
  ChromeSearch nothing{{bench.bin / "absent"}, {"kavrel-no-such-browser"}};
  // Holds its port for the whole test, so the connection is refused every time.
  testing::ClosedPort closed;
  // Written without the execute bit, which is what brings about the "Permission denied" text.
  auto not_executable = bench.bin.write_file("not-a-program", "#!/bin/sh\n");
  struct Case {
    std::string name;
    std::string chrome;
    std::string host;
    std::string error;
  } cases[] = {
      {"no browser", "", bench.server.base_url(),
       "Chrome not found. Please install Chrome or set the path in Settings."},
      {"browser path not executable", not_executable.string(), bench.server.base_url(),
       "Failed to launch Chrome: Permission denied"},
      {"page unreachable", bench.chrome, "http://127.0.0.1:" + closed.str(),
       "Failed to open GP page: net::ERR_CONNECTION_REFUSED"},
  };
  bench.server.on("GET", "/store/apps", test::Reply::html("<body></body>"));
  for (const auto& c : cases) {
    // Overrides the bench's own address for one pass of the loop and puts it back at the end of
    // the pass.
    test::ScopedEnv host("KAVREL_HOST_GOOGLE_PLAY", c.host);
    // A copy, so the empty search does not change the bench's options.
    auto options = bench.options;
    options.chrome_search = &nothing;
    auto cookies = bootstrap_gp_cookies(bench.cookies, c.chrome, true, options);
    ASSERT_FALSE(cookies.has_value()) << c.name;
    EXPECT_EQ(cookies.error(), c.error) << c.name;
    // The cases share one cache, so a value stored by a failed case would also make the next one
    // succeed wrongly.
    EXPECT_FALSE(bench.cookies.get().has_value()) << c.name;
    EXPECT_TRUE(nothing_left(bench.home.str())) << c.name;
  }
}

}  // namespace
}  // namespace kavrel::scraper
