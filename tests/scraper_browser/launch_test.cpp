// Launching with fake browsers: the exact command line, start failures, the endpoint
// search, and nothing left running after any failure.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "helpers.h"
#include "logging/capture.h"
#include "scraper/browser.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using testing::leftover_processes;
using testing::nothing_left;
using testing::read_lines;
using testing::write_script;

// Shell scripts play the browser and a loopback HTTP server plays its DevTools endpoint, so
// start-up can be driven into a chosen failure. The tests enter at three depths: Scraper::launch
// covers the browser search and the profile, launch_browser starts a ready command, and
// get_cdp_browser_ws_url does the polling alone. Settings hold a pointer to a RecordingSleeper,
// which must outlive the call; its list of waits shows how often the code polled. A CaptureGuard
// has to exist before the call, because the port and the pid of a failed launch are read back from
// the captured log.
TEST(Launch, AFakeBrowserFoundOnThePathGetsTheExactArgumentList) {
  test::TempHome home;
  test::TempDir bin;
  auto args_file = bin / "args.txt";
  // Records its arguments one per line, then quits at once like a broken browser.
  write_script(bin / "chromium", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                     args_file.string() +
                                     "'\necho 'no usable display' >&2\nexit 3\n");
  // With only this folder on the PATH, an installed browser cannot be picked up. The script needs
  // nothing else from the PATH, since printf, echo and exit are shell builtins.
  test::ScopedEnv path("PATH", bin.str());
  // The first list holds full paths and the second holds names to look up on the PATH. The absent
  // path and google-chrome both miss, so the search has to go on to chromium.
  ChromeSearch search{{bin / "absent"}, {"google-chrome", "chromium"}};

  for (bool headless : {true, false}) {
    // A fresh sleeper per run keeps the count below to this launch alone.
    runtime::RecordingSleeper sleeper;
    // The first poll waits until the fake has exited; the launcher then stops polling.
    sleeper.on_sleep([&](runtime::Duration) { nothing_left(bin.str()); });
    ScraperOptions options;
    options.launch.sleeper = &sleeper;
    options.chrome_search = &search;
    logging::CaptureGuard logs;

    // An empty path counts as no path, so the launcher turns to the search; the logged chrome
    // field below shows what it found.
    auto session = Scraper::launch(std::string(), headless, options);
    ASSERT_FALSE(session.has_value());
    // What happened, not a time-out that did not happen (the last lines of standard error
    // follow when the drain has read them by then).
    EXPECT_TRUE(session.error().starts_with(
        "Chrome exited before its DevTools endpoint answered (exit status 3)"))
        << session.error();
    EXPECT_EQ(session.error().find("after 30s"), std::string::npos);
    // Zero waits are possible if the exit is noticed before the first one. After one wait the fake
    // is gone, so a second wait would mean that the exit was missed.
    EXPECT_LE(sleeper.count(), 1u) << "no polling of a browser that is gone";

    auto launching = logs.find("Launching Chrome");
    ASSERT_TRUE(launching);
    EXPECT_EQ(launching->field("chrome"), (bin / "chromium").string());
    EXPECT_EQ(launching->field("headless"), headless ? "true" : "false");
    // The port is settled during the launch, so the log is the only place to learn it before
    // rebuilding the expected arguments.
    auto port = static_cast<std::uint16_t>(std::stoi(*launching->field("port")));
    // Comparing line by line checks order and count as well as content: an argument that was
    // split, dropped or added would shift the list.
    EXPECT_EQ(read_lines(args_file),
              chrome_arguments(port, home / ".kavrel" / "chrome-profile", headless, true));
    auto exited = logs.find("Chrome exited before its DevTools endpoint answered");
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->field("status"), "exit status 3");
    EXPECT_TRUE(nothing_left(bin.str()));
  }
}

// The first two cases give a path, which is used as it stands and fails when started; the other
// two give none, and the search finds nothing. A leftover SingletonCookie must be gone in all
// four, so the profile is repaired before either kind of failure returns.
TEST(Launch, StartFailuresHaveTheirMessagesAndTheProfileIsRepairedFirst) {
  test::TempHome home;
  test::TempDir dir;
  auto not_executable = dir.write_file("chrome", "#!/bin/sh\n");
  // Neither entry exists, so the cases without a path fail even on a machine that has Chrome
  // installed.
  ChromeSearch nothing{{dir / "absent"}, {"kavrel-no-such-browser"}};
  struct Case {
    std::optional<std::string> path;
    std::string error;
  } cases[] = {
      {not_executable.string(), "Failed to launch Chrome: Permission denied"},
      {(dir / "missing").string(), "Failed to launch Chrome: No such file or directory"},
      {std::string(), "Chrome not found. Please install Chrome or set the path in Settings."},
      {std::nullopt, "Chrome not found. Please install Chrome or set the path in Settings."},
  };
  for (const auto& c : cases) {
    auto profile = home / ".kavrel" / "chrome-profile";
    // Clearing the folder first means that each case starts from a profile holding nothing but the
    // stale file.
    std::filesystem::remove_all(home / ".kavrel");
    test::write_file(profile / "SingletonCookie", "stale");
    runtime::RecordingSleeper sleeper;
    ScraperOptions options;
    options.launch.sleeper = &sleeper;
    options.chrome_search = &nothing;
    logging::CaptureGuard logs;

    auto session = Scraper::launch(c.path, true, options);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(profile / "SingletonCookie")) << c.error;
    EXPECT_FALSE(logs.find("Chrome spawned").has_value());
    // No wait was asked for, so the endpoint search never began.
    EXPECT_EQ(sleeper.count(), 0u);
  }
}

// The four answers are refused or taken one by one: text that is not JSON, JSON that is not an
// object, an address that is a number, then a string address. The last is accepted although its
// status is 404, so the body decides and not the status.
TEST(EndpointSearch, PollsUntilAnObjectWithAStringAddressAnswers) {
  test::FakeHttpServer server;
  server.on_sequence(
      "GET", "/json/version",
      {test::Reply::text("<html>not json</html>"), test::Reply::json("[1, 2]"),
       test::Reply::json(R"({"webSocketDebuggerUrl": 7})"),
       test::Reply::json(R"({"webSocketDebuggerUrl": "ws://127.0.0.1:9/devtools/browser/x"})",
                         404)});
  runtime::RecordingSleeper sleeper;
  LaunchSettings settings;
  settings.sleeper = &sleeper;
  logging::CaptureGuard logs;

  auto url = get_cdp_browser_ws_url(static_cast<std::uint16_t>(server.port()), settings);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(*url, "ws://127.0.0.1:9/devtools/browser/x");
  // A wait follows each failed attempt: three refusals give three waits of 250 ms, and the fourth
  // attempt succeeds without one.
  EXPECT_EQ(sleeper.sleeps(), std::vector<runtime::Duration>(3, 250ms));
  EXPECT_TRUE(logs.find("CDP endpoint found on attempt 4: ws://127.0.0.1:9/devtools/browser/x"));
  EXPECT_FALSE(logs.contains("Chrome not ready yet"));
  EXPECT_EQ(server.request_count("/json/version"), 4u);
}

// 120 attempts with a 250 ms wait after each make up the 30 s in the message. A port where nobody
// listens logs a debug line at each 20th attempt, while a listener with useless answers logs none;
// both end in the same error.
TEST(EndpointSearch, GivesUpAfter120AttemptsWithDebugLinesOnlyForSilence) {
  struct Case {
    std::string name;
    bool listening;  // a listener answering non-JSON, or nobody at all
    std::vector<std::string> debug_lines;
  } cases[] = {
      {"nobody listening",
       false,
       {"CDP attempt 20/120: Chrome not ready yet", "CDP attempt 40/120: Chrome not ready yet",
        "CDP attempt 60/120: Chrome not ready yet", "CDP attempt 80/120: Chrome not ready yet",
        "CDP attempt 100/120: Chrome not ready yet", "CDP attempt 120/120: Chrome not ready yet"}},
      {"non-JSON answers", true, {}},
  };
  for (const auto& c : cases) {
    test::FakeHttpServer server;
    server.on("GET", "/json/version", test::Reply::text("DevTools? never heard of it"));
    testing::ClosedPort closed;
    // Both ports are set up in each case; only the one handed to the search differs.
    auto port = c.listening ? static_cast<std::uint16_t>(server.port()) : closed.port();
    runtime::RecordingSleeper sleeper;
    LaunchSettings settings;
    settings.sleeper = &sleeper;
    logging::CaptureGuard logs;

    auto url = get_cdp_browser_ws_url(port, settings);
    ASSERT_FALSE(url.has_value()) << c.name;
    EXPECT_EQ(url.error(), "Could not get CDP WebSocket URL from Chrome after 30s");
    EXPECT_EQ(sleeper.sleeps(), std::vector<runtime::Duration>(120, 250ms)) << c.name;
    std::vector<std::string> debug;
    // Only debug events of the scraper's own log target are compared, so lines from other modules
    // or levels cannot upset the list.
    for (const auto& e : logs.events_of("kavrel::scraper"))
      if (e.level == logging::Level::Debug) debug.push_back(e.message);
    EXPECT_EQ(debug, c.debug_lines) << c.name;
    if (c.listening) {
      // One request per attempt: a failed answer is not retried within the same attempt.
      EXPECT_EQ(server.request_count("/json/version"), 120u);
    }
  }
}

// In the second case the text has seven lines that are not blank, a to g. Blank lines are dropped,
// the carriage return after c is stripped, and the last five, c to g, are quoted with an indent of
// two spaces.
TEST(EndpointSearch, ABrowserThatExitedIsQuotedWithItsStatusAndLastLines) {
  EXPECT_EQ(exited_message("exit status 1", ""),
            "Chrome exited before its DevTools endpoint answered (exit status 1); it wrote "
            "nothing to standard error");
  EXPECT_EQ(exited_message("signal 6", "a\nb\n\nc\r\nd\ne\nf\ng\n\n"),
            "Chrome exited before its DevTools endpoint answered (signal 6). Its last lines on "
            "standard error:\n  c\n  d\n  e\n  f\n  g");
  EXPECT_EQ(exited_message("exit status 127", "only line"),
            "Chrome exited before its DevTools endpoint answered (exit status 127). Its last "
            "lines on standard error:\n  only line");
}

TEST(EndpointSearch, AListenerThatNeverAnswersCountsAsNotReady) {
  test::FakeHttpServer server;
  server.on("GET", "/json/version", test::Reply::hanging());
  runtime::RecordingSleeper sleeper;
  LaunchSettings settings;
  settings.sleeper = &sleeper;
  settings.endpoint_attempts = 2;
  // The server takes the request and stays silent, so this limit is what ends each attempt; the
  // two attempts wait about 400 ms together.
  settings.endpoint_request_timeout = 200ms;
  auto url = get_cdp_browser_ws_url(static_cast<std::uint16_t>(server.port()), settings);
  ASSERT_FALSE(url.has_value());
  // The wording is fixed: it reads the same after two attempts as after 120.
  EXPECT_EQ(url.error(), "Could not get CDP WebSocket URL from Chrome after 30s");
  EXPECT_EQ(sleeper.count(), 2u);
}

// Each case gets past the start and fails later, at the endpoint search or at the connection. The
// script leaves a sleep running in the background, so killing only the started process would leave
// that helper behind.
TEST(LaunchBrowser, EveryFailureAfterTheStartKillsTheBrowser) {
  test::TempDir bin;
  testing::ClosedPort closed;
  // Stays up like a browser would, with a helper process in its group.
  auto fake = write_script(bin / "browser", "sleep 1000 &\nwhile :; do sleep 1; done\n");
  struct Case {
    std::string name;
    test::Reply version;
    std::string message;
  } cases[] = {
      {"non-JSON endpoint", test::Reply::text("nope"),
       "Could not get CDP WebSocket URL from Chrome after 30s"},
      {"nothing at the address",
       test::Reply::json(R"({"webSocketDebuggerUrl":"ws://127.0.0.1:)" + closed.str() +
                         R"(/devtools/browser/x"})"),
       "Failed to connect to Chrome CDP: Connection refused"},
      {"not loopback",
       test::Reply::json(R"({"webSocketDebuggerUrl":"ws://10.1.2.3:9222/devtools/browser/x"})"),
       "Failed to connect to Chrome CDP: refusing a DevTools address that is not loopback: "
       "ws://10.1.2.3:9222/devtools/browser/x"},
      {"no handshake", test::Reply::json(""),
       "Failed to connect to Chrome CDP: no WebSocket handshake within 500ms"},
  };
  for (auto& c : cases) {
    test::FakeHttpServer server;
    // The address for this case contains the server's port, which is known only once the server
    // exists, so the reply is built here instead of in the table.
    if (c.name == "no handshake") {
      c.version = test::Reply::json(R"({"webSocketDebuggerUrl":"ws://127.0.0.1:)" +
                                    std::to_string(server.port()) + R"(/devtools/browser/h"})");
      server.on("GET", "/devtools/browser/h", test::Reply::hanging());
    }
    server.on("GET", "/json/version", c.version);
    runtime::RecordingSleeper sleeper;
    LaunchSettings settings;
    settings.sleeper = &sleeper;
    // This limit ends the wait for the handshake and appears in that case's message as 500ms.
    settings.client.command_timeout = 500ms;
    logging::CaptureGuard logs;

    // The script ignores its arguments, so the port 0 in them has no effect; the search polls the
    // port given as the last member.
    BrowserCommand command{
        fake.string(), {"--remote-debugging-port=0"}, static_cast<std::uint16_t>(server.port())};
    auto launched = launch_browser(command, settings);
    ASSERT_FALSE(launched.has_value()) << c.name;
    EXPECT_EQ(launched.error().message(), c.message) << c.name;
    auto spawned = logs.find("Chrome spawned");
    ASSERT_TRUE(spawned) << c.name;
    // A failed launch hands back no process, so the pid has to come from the log.
    int pid = std::stoi(*spawned->field("pid"));
    // Signal 0 only asks whether the pid exists. A killed process that nobody has waited for still
    // exists as a zombie, so a failure here shows that it was reaped too.
    EXPECT_NE(::kill(pid, 0), 0) << c.name << ": reaped";
    EXPECT_TRUE(nothing_left(bin.str(), pid)) << c.name;
  }
}

// The stage picks the wording: Spawn and Connect put their own prefix before the cause, while
// Endpoint passes its text through unchanged.
TEST(LaunchBrowser, ErrorsKeepTheirCauseForOtherWordings) {
  EXPECT_EQ((LaunchError{LaunchStage::Spawn, "Permission denied"}).message(),
            "Failed to launch Chrome: Permission denied");
  EXPECT_EQ((LaunchError{LaunchStage::Connect, "x"}).message(),
            "Failed to connect to Chrome CDP: x");
  EXPECT_EQ((LaunchError{LaunchStage::Endpoint, kEndpointNotFound}).message(), kEndpointNotFound);
}

}  // namespace
}  // namespace kavrel::scraper
