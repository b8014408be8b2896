// The page commands with the real headless chromium on loopback pages: a page with text, a
// blank page, and a page that never answers, stopped part-way. The abandoned fetch
// runs on against a browser that is already closed (this binary runs under ASan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_env.h"
#include "scraper_browser/helpers.h"
#include "support/fake_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"

namespace kavrel::commands {
namespace {

using namespace std::chrono_literals;
using scraper::testing::kChromium;
using scraper::testing::nothing_left;
using scraper::testing::StartupSleeper;
using testing::Answer;
using testing::CommandEnv;

constexpr const char* kPage = R"(<!doctype html><html><head><title>T</title></head><body>
<nav>Menu</nav><main><h1>Panda Planner</h1><p>Plan your day with a panda.</p></main></body></html>)";
constexpr const char* kMarkdown = "# Panda Planner\n\nPlan your day with a panda.";

// Real waits that remember when each began, so a test can count the watcher's looks after a
// stop without depending on how fast the machine is.
class CountingSleeper final : public runtime::Sleeper {
 public:
  // A seam, not a pause: waits pass through whole, except that once the test holds them
  // (the browser has asked for the page) each wait begun after that lasts until the test lets
  // go after its stop, so no look can fall between the stop's start and its flag being set, however
  // slow the machine is.
  void sleep_for(runtime::Duration d) override { sleep_for(d, runtime::CancelToken()); }
  bool sleep_for(runtime::Duration d, const runtime::CancelToken& cancel) override {
    {
      std::lock_guard lock(mutex_);
      starts_.push_back(std::chrono::steady_clock::now());
    }
    const bool held = held_.load();  // a wait begun before the hold runs as usual
    bool full = real_.sleep_for(d, cancel);
    while (full && held && held_.load()) full = real_.sleep_for(d, cancel);
    return full;
  }
  void hold() { held_.store(true); }
  void let_go() { held_.store(false); }
  std::size_t started_after(std::chrono::steady_clock::time_point t) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto s : starts_) n += s >= t;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> starts_;
  std::atomic<bool> held_{false};
  runtime::RealSleeper real_;
};

class RealBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no " << kChromium;
    server_.on("GET", "/page", test::Reply::html(kPage));
    server_.on("GET", "/blank", test::Reply::html("<!doctype html><html><body> </body></html>"));
    server_.on("GET", "/slow", test::Reply::hanging());
    scraper::ScraperOptions options;
    options.launch.sleeper = &startup_;
    env_.seams().launch_browser = scraper_launcher(options);
  }

  std::string url(std::string_view path) const { return server_.base_url() + std::string(path); }
  std::string scan_args(const std::string& idea) const {
    return R"({"idea":)" + json::quote(idea) + R"(,"languages":["en"],"aiConfig":)" +
           testing::kAiConfig + R"(,"chromePath":")" + kChromium + R"("})";
  }
  std::string profile() const { return (home_ / ".kavrel" / "chrome-profile").string(); }

  test::TempHome home_;
  test::NoProxyEnv no_proxy_;
  test::FakeHttpServer server_;
  StartupSleeper startup_;
  CommandEnv env_;
};

TEST_F(RealBrowser, FetchUrlTextReadsAPageAndRefusesABlankOne) {
  EXPECT_EQ(env_.call("cmd_fetch_url_text", R"({"url":)" + json::quote(url("/page")) +
                                                R"(,"chromePath":")" + kChromium + R"("})"),
            (Answer{true, json::quote(kMarkdown)}));
  EXPECT_EQ(env_.call("cmd_fetch_url_text", R"({"url":)" + json::quote(url("/blank")) + "}"),
            (Answer{false, "Page rendered but no text content found."}));
  EXPECT_TRUE(nothing_left(profile()));
}

TEST_F(RealBrowser, ScanOfAWebAddressUsesThePageText) {
  EXPECT_EQ(env_.call("cmd_start_poc_scan", scan_args(url("/page"))),
            (Answer{true, R"({"scan_id":0,"results":[]})"}));
  EXPECT_EQ(env_.engine().requests().at(0).idea, kMarkdown);
  EXPECT_EQ(env_.events("scan-progress").back(), R"({"step":"url","message":"Extracted )" +
                                                     std::to_string(std::string(kMarkdown).size()) +
                                                     R"( chars from URL.","progress":0.08})");

  EXPECT_EQ(env_.call("cmd_start_poc_scan", scan_args(url("/blank"))),
            (Answer{true, R"({"scan_id":0,"results":[]})"}));
  EXPECT_EQ(env_.engine().requests().at(1).idea, url("/blank"));
  EXPECT_EQ(
      env_.events("scan-progress").back(),
      R"({"step":"url","message":"Could not extract text from URL. Using raw input.","progress":0.08})");
  EXPECT_TRUE(nothing_left(profile()));
  EXPECT_FALSE(env_.scan().running.load());
}

// The page never answers; the user stops once the browser has asked for it and the watcher
// has looked and found no stop, so the stop lands during the load however fast the machine
// is. The command ends at the watcher's next look (within its 200 ms wait) with the empty
// outcome; the browser is gone and the engine never ran.
TEST_F(RealBrowser, StopWhileASlowPageLoads) {
  CountingSleeper watcher;
  env_.seams().sleeper = &watcher;
  auto scan = env_.call_async("cmd_start_poc_scan", scan_args(url("/slow")));
  ASSERT_TRUE(server_.wait_for_requests(1, test::kHangLimit));  // the browser asked for the page
  watcher.hold();
  const auto requested_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(scraper::testing::eventually([&] {
    return watcher.started_after(requested_at) >= 1;
  })) << "the watcher never looked during the load";
  const auto stop_at = std::chrono::steady_clock::now();
  EXPECT_EQ(env_.call("cmd_stop_scan", "{}"), (Answer{true, "null"}));
  watcher.let_go();
  EXPECT_EQ(scan.get(), (Answer{true, R"({"scan_id":0,"results":[]})"}));
  const auto replied_at = std::chrono::steady_clock::now();

  // The wait under way when the stop came ended, the next look saw the stop: no further wait
  // (one may have begun in the instant between a look and the stop). Had the command waited
  // for the page, it would have read its text and started the engine.
  EXPECT_LE(watcher.started_after(stop_at), 1u);
  std::cout << "stop to reply: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(replied_at - stop_at).count()
            << " ms\n";
  EXPECT_EQ(env_.events("scan-progress").back(),
            R"({"step":"stopped","message":"Scan stopped by user.","progress":0.05})");
  EXPECT_TRUE(env_.engine().requests().empty());
  EXPECT_FALSE(env_.scan().running.load());
  EXPECT_TRUE(nothing_left(profile()));
}

// The browser closed from another thread while a fetch is under way, at two points: while the
// page loads, and during the render wait after the load. The fetch fails soon with an error,
// the session (shared by both threads) is released by whichever lets go last.
TEST_F(RealBrowser, CloseWhileAFetchRuns) {
  // Real waits that say whether a close cut them short.
  class Waits final : public runtime::Sleeper {
   public:
    // A seam, not a pause: the browser's start-up poll runs as in the product; its 3 s render
    // wait is stretched to a hang bound, so only the close can end it early, however slow
    // the machine is between the wait's start and the close.
    void sleep_for(runtime::Duration d) override { real_.sleep_for(d); }
    bool sleep_for(runtime::Duration d, const runtime::CancelToken& cancel) override {
      if (d == 3s) {
        std::lock_guard lock(mutex_);
        render_wait_started_ = true;
      }
      const bool full = real_.sleep_for(d == 3s ? test::kHangLimit : d, cancel);
      if (d == 3s) {
        std::lock_guard lock(mutex_);
        render_wait_full_ = full;
        render_wait_ended_ = true;
      }
      return full;
    }
    bool render_wait_started() const {
      std::lock_guard lock(mutex_);
      return render_wait_started_;
    }
    std::optional<bool> render_wait_full() const {
      std::lock_guard lock(mutex_);
      return render_wait_ended_ ? std::optional<bool>(render_wait_full_) : std::nullopt;
    }

   private:
    mutable std::mutex mutex_;
    bool render_wait_started_ = false;
    bool render_wait_full_ = false;
    bool render_wait_ended_ = false;
    runtime::RealSleeper real_;
  };

  for (const char* path : {"/slow", "/page"}) {
    SCOPED_TRACE(path);
    Waits waits;
    scraper::ScraperOptions options;
    options.launch.sleeper = &waits;
    auto launched = scraper_launcher(options)(std::string(kChromium), true);
    ASSERT_TRUE(launched) << launched.error();
    std::shared_ptr<PageBrowser> browser = std::move(*launched);
    std::promise<std::expected<std::string, std::string>> fetched;
    std::thread fetch([browser, &fetched, url = url(path)] {
      fetched.set_value(browser->fetch_url_as_markdown(url));
    });
    if (std::string(path) == "/slow") {
      ASSERT_TRUE(server_.wait_for_requests(server_.request_count() + 1, 60s));
    } else {
      ASSERT_TRUE(scraper::testing::eventually([&] { return waits.render_wait_started(); }));
    }
    browser->close();
    browser.reset();  // the fetch thread holds the last reference now
    auto result = fetched.get_future().get();
    fetch.join();
    EXPECT_FALSE(result.has_value());
    if (std::string(path) == "/page") {
      EXPECT_EQ(waits.render_wait_full(), false) << "the close cut the render wait short";
      EXPECT_TRUE(result.error().starts_with("Failed to extract content: ")) << result.error();
    } else {
      EXPECT_TRUE(result.error().starts_with("Failed to open page: ")) << result.error();
    }
    EXPECT_TRUE(nothing_left(profile()));
  }
}

}  // namespace
}  // namespace kavrel::commands
