// The scan commands with a scripted engine and browser: the keyword limit and languages, the
// events of a run, the reply, the scan flag on every way out, a second start, stop before and
// during a web page's fetch, and a stop followed at once by a new start.
#include "commands/scan_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "command_env.h"
#include "db/keyword_results.h"
#include "db/review_insights.h"
#include "logging/capture.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CommandEnv;
using testing::FakeBrowser;
using testing::Gate;
using testing::Launch;

// Builds the start command's arguments. The idea goes through json::quote, so any text stays valid
// JSON, while extra is pasted in raw after aiConfig and must bring its own leading comma:
// `,"maxKeywords":7` becomes one more member of the object.
std::string scan_args(const std::string& idea, const std::string& extra = {}) {
  return R"({"idea":)" + json::quote(idea) + R"(,"languages":["en"],"aiConfig":)" +
         testing::kAiConfig + extra + "}";
}

// The reply for a default-built outcome. A scan stopped while its page is being fetched gives the
// same reply, so a test that needs to know whether the engine ran must also look at the engine's
// recorded requests.
const Answer kEmptyOutcome{true, R"({"scan_id":0,"results":[]})"};
const std::string kRunning = "A scan is already running. Please wait or stop it first.";

// Only some fields are filled in. Expected texts are made with db::keyword_result_to_json from the
// same record, so the fields left at their defaults don't matter to the comparison.
db::KeywordResult sample_result() {
  db::KeywordResult r;
  r.language = "en";
  r.english_keyword = "todo";
  r.translated_keyword = "todo";
  r.opportunity_score = 71;
  r.score_label = "High";
  r.top_app_titles = {"Things 3"};
  r.store = "App Store";
  r.volume_score = 55.0;
  return r;
}

// Every start here runs to its end before the next one. If one of them left the running flag set,
// the following call would be refused and its reply check would fail.
TEST(StartScan, KeywordLimitLanguagesAndPassedOnOptions) {
  CommandEnv env;
  struct Row {
    std::string extra;
    // Absent and null both give 10, and a given number is held to the range 1 to 20, so 0 becomes
    // 1 and 25 becomes 20. The last row is the largest unsigned 64-bit value: read as signed it
    // would be -1 and end up at 1 instead of 20.
    std::uint32_t limit;
  } rows[] = {{"", 10},
              {R"(,"maxKeywords":null)", 10},
              {R"(,"maxKeywords":0)", 1},
              {R"(,"maxKeywords":1)", 1},
              {R"(,"maxKeywords":7)", 7},
              {R"(,"maxKeywords":20)", 20},
              {R"(,"maxKeywords":25)", 20},
              {R"(,"maxKeywords":18446744073709551615)", 20}};
  for (const auto& row : rows) {
    // An assertion, not an expectation, because the next line takes the last recorded request, and
    // back() on an empty list is undefined.
    ASSERT_EQ(env.call("cmd_start_poc_scan", scan_args("todo app", row.extra)), kEmptyOutcome);
    EXPECT_EQ(env.engine().requests().back().max_keywords, row.limit) << row.extra;
  }

  // Written out by hand because scan_args always sends ["en"]. An empty list must come out as
  // ["en"] too, so the engine gets a language to work with.
  ASSERT_EQ(env.call("cmd_start_poc_scan", R"({"idea":"todo app","languages":[],"aiConfig":)" +
                                               std::string(testing::kAiConfig) + "}"),
            kEmptyOutcome);
  auto plain = env.engine().requests().back();
  EXPECT_EQ(plain.idea, "todo app");
  EXPECT_EQ(plain.languages, (std::vector<std::string>{"en"}));
  EXPECT_EQ(plain.ai_config.api_base_url, "http://127.0.0.1:9");
  EXPECT_EQ(plain.ai_config.api_key, "sk-test");
  EXPECT_EQ(plain.ai_config.model_name, "m");
  EXPECT_FALSE(plain.custom_keywords.has_value());
  EXPECT_FALSE(plain.chrome_path.has_value());
  EXPECT_FALSE(plain.headless.has_value());  // absent stays absent for the engine
  EXPECT_FALSE(plain.project_id.has_value());
  EXPECT_FALSE(plain.store.has_value());

  ASSERT_EQ(env.call("cmd_start_poc_scan",
                     R"({"idea":"x","languages":["de","fr"],"aiConfig":)" +
                         std::string(testing::kAiConfig) +
                         R"(,"customKeywords":[],"chromePath":"/opt/c","headless":false,)"
                         R"("projectId":3,"store":"App Store"})"),
            kEmptyOutcome);
  auto full = env.engine().requests().back();
  EXPECT_EQ(full.languages, (std::vector<std::string>{"de", "fr"}));
  // An empty keyword list stays a present, empty list. It is not turned into an absent one, and no
  // default replaces it as happens with languages.
  EXPECT_EQ(full.custom_keywords,
            std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  EXPECT_EQ(full.chrome_path, "/opt/c");
  EXPECT_EQ(full.headless, false);
  EXPECT_EQ(full.project_id, 3u);
  EXPECT_EQ(full.store, "App Store");
  EXPECT_TRUE(env.launches().empty());  // no web address, no browser
  EXPECT_FALSE(env.scan().running.load());
}

TEST(StartScan, EngineReportsBecomeEventsAndTheOutcomeIsTheReply) {
  CommandEnv env;
  const db::KeywordResult result = sample_result();
  db::ReviewInsight insight{"Too many ads", "Ads interrupt", "high", {"ad free"}, {"App A"}};
  // The script captures the records by reference. That works because env.call returns only with
  // the reply, after the script has finished, while these locals are still alive.
  env.engine().script([&](const scan_engine::ScanRequest&,
                          scan_engine::ScanListener& listener) -> scan_engine::ScanResult {
    listener.emit("init", "Starting scan for: todo", 0.02f);
    listener.on_scan_id(42);
    // A later stage with a smaller value: the progress bar stays where it was.
    listener.emit("init", "Scan ID: 42", 0.01f);
    // The quotation marks inside the second keyword check that the event's text is escaped as JSON
    // and not just joined together.
    listener.on_seed_keywords({"todo", "to \"do\""});
    listener.on_result(result);
    listener.on_review_insights({insight});
    // An empty list is still sent, as "[]", so the page also hears about a round that brought no
    // insights.
    listener.on_review_insights({});
    listener.emit("error", "1 search errors (some store lookups failed)", 0.7f);
    listener.emit("done", "Scan complete!", 1.0f);
    // The result is reported once but returned twice, and the reply must hold it twice. This shows
    // that the reply is built from the outcome, not from the reports gathered on the way, and that
    // duplicates are kept.
    return scan_engine::ScanOutcome{42, {result, result}};
  });
  // Has to exist before the call, since the log lines checked below are written while the command
  // runs.
  logging::CaptureGuard logs;
  const std::string result_json = db::keyword_result_to_json(result);
  EXPECT_EQ(
      env.call("cmd_start_poc_scan", scan_args("todo")),
      (Answer{true, R"({"scan_id":42,"results":[)" + result_json + "," + result_json + "]}"}));

  using Event = std::pair<std::string, std::string>;
  // Compares the whole list, so order and count matter as well as content. The second progress
  // report asks for 0.01 after 0.02 was sent and is therefore written with 0.02, while the later
  // 0.7 and 1.0 are higher and go out as given.
  EXPECT_EQ(
      env.shell().events(),
      (std::vector<Event>{
          {"scan-progress",
           R"({"step":"init","message":"Starting scan for: todo","progress":0.02})"},
          {"scan-id", "42"},
          {"scan-progress", R"({"step":"init","message":"Scan ID: 42","progress":0.02})"},
          {"scan-seed-keywords", R"(["todo","to \"do\""])"},
          {"scan-result", result_json},
          {"scan-review-insights", "[" + db::review_insight_to_json(insight) + "]"},
          {"scan-review-insights", "[]"},
          {"scan-progress",
           R"j({"step":"error","message":"1 search errors (some store lookups failed)","progress":0.7})j"},
          {"scan-progress", R"({"step":"done","message":"Scan complete!","progress":1.0})"},
      }));

  // Each progress message is logged: errors as warnings, the rest as information; the other
  // events write nothing. The AI key never shows.
  auto init = logs.find("Starting scan for: todo");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->level, logging::Level::Info);
  EXPECT_EQ(init->field("step"), "init");
  EXPECT_EQ(init->field("progress"), "0.02");
  auto error = logs.find("1 search errors (some store lookups failed)");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->level, logging::Level::Warn);
  // The first progress message begins with the same words. The fields checked below belong to the
  // command's own start line, which records the options after defaults were filled in, such as a
  // limit of 10 that the caller never sent.
  auto start = logs.find("Starting scan");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->field("max_keywords"), "10");
  EXPECT_EQ(start->field("languages"), R"(["en"])");
  EXPECT_EQ(start->field("ai_url"), "http://127.0.0.1:9");
  EXPECT_EQ(start->field("model"), "m");
  EXPECT_EQ(start->field("custom_keywords"), "null");
  EXPECT_FALSE(logs.contains("sk-test"));
  EXPECT_FALSE(env.scan().running.load());
}

TEST(Emit, ProgressInItsShortestFormAndSendFailuresIgnored) {
  CommandEnv env;
  struct Row {
    // The written number is the shortest one that reads back as the same float. Widened to double
    // first, 0.02f would print as 0.019999999552965164. Whole values keep a decimal part, so 1 is
    // written "1.0", and a third needs all eight digits.
    float progress;
    std::string written;
  } rows[] = {{0.02f, "0.02"}, {0.04f, "0.04"},         {0.05f, "0.05"}, {0.08f, "0.08"},
              {0.1f, "0.1"},   {0.7f, "0.7"},           {0.97f, "0.97"}, {1.0f, "1.0"},
              {0.0f, "0.0"},   {1.0f / 3, "0.33333334"}};
  for (const auto& row : rows) {
    EXPECT_EQ(scan_progress_json("url", "m", row.progress),
              R"({"step":"url","message":"m","progress":)" + row.written + "}");
  }
  logging::CaptureGuard logs;
  env.shell().fail_emit("no page");
  // The step decides the log level, and "db_error" counts as a warning just like "error". Both
  // lines must be logged although neither event can be sent, so logging can't depend on a
  // successful send.
  emit(env.shell(), "db_error", "write failed", 0.5f);
  emit(env.shell(), "url", "Fetching URL content...", 0.05f);
  auto db_error = logs.find("write failed");
  ASSERT_TRUE(db_error);
  EXPECT_EQ(db_error->level, logging::Level::Warn);
  auto url = logs.find("Fetching URL content...");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->level, logging::Level::Info);
  EXPECT_TRUE(env.shell().events().empty());
}

// Three ways through the engine with one environment: a returned error, a thrown exception, and
// success with a broken event channel. Each start also proves that the one before it gave the flag
// back.
TEST(StartScan, EngineFailuresAreTheReplyAndClearTheFlag) {
  CommandEnv env;
  env.engine().script(
      [](const scan_engine::ScanRequest&, scan_engine::ScanListener&) -> scan_engine::ScanResult {
        return std::unexpected(std::string("Pre-scan check failed: AI endpoint unreachable. down"));
      });
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args("todo")),
            (Answer{false, "Pre-scan check failed: AI endpoint unreachable. down"}));
  EXPECT_FALSE(env.scan().running.load());

  env.engine().script(
      [](const scan_engine::ScanRequest&, scan_engine::ScanListener&) -> scan_engine::ScanResult {
        throw std::runtime_error("engine broke");
      });
  // The exception must not leave the command: its text becomes the failed reply, and the flag is
  // cleared on this path too. A flag left set would refuse each later start until someone pressed
  // stop.
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args("todo")), (Answer{false, "engine broke"}));
  EXPECT_FALSE(env.scan().running.load());

  // The scan goes on after events that can't be sent.
  env.engine().script([](const scan_engine::ScanRequest&,
                         scan_engine::ScanListener& listener) -> scan_engine::ScanResult {
    listener.emit("init", "x", 0.0f);
    listener.on_scan_id(5);
    return scan_engine::ScanOutcome{5, {}};
  });
  env.shell().fail_emit("window gone");
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args("todo")),
            (Answer{true, R"({"scan_id":5,"results":[]})"}));
  EXPECT_FALSE(env.scan().running.load());
}

TEST(StartScan, ASecondStartIsRefusedAndTheFirstKeepsItsFlag) {
  CommandEnv env;
  Gate in_engine, release;
  // Atomic because the engine's thread writes it and the test's thread reads it. The pointer may
  // be used only while the script is held at its gate, as the listener need not outlive the scan.
  std::atomic<const scan_engine::ScanListener*> first{nullptr};
  env.engine().script([&](const scan_engine::ScanRequest&,
                          scan_engine::ScanListener& listener) -> scan_engine::ScanResult {
    first = &listener;
    in_engine.arrive();
    EXPECT_TRUE(release.wait());
    EXPECT_FALSE(listener.is_cancelled());
    return scan_engine::ScanOutcome{1, {}};
  });
  auto running = env.call_async("cmd_start_poc_scan", scan_args("first"));
  ASSERT_TRUE(in_engine.wait_arrival());
  EXPECT_TRUE(env.scan().running.load());

  // Runs on the test's own thread while the first scan is held inside the engine, so the overlap
  // is certain and doesn't depend on timing.
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args("second")), (Answer{false, kRunning}));
  EXPECT_TRUE(env.scan().running.load());
  EXPECT_FALSE(first.load()->is_cancelled());
  // Still one request: the refusal comes before the engine is reached.
  EXPECT_EQ(env.engine().requests().size(), 1u);

  // The gate must open before the reply is awaited. The other way round, the test would wait for a
  // scan that is itself waiting for the gate.
  release.open();
  EXPECT_EQ(running.get(), (Answer{true, R"({"scan_id":1,"results":[]})"}));
  EXPECT_FALSE(env.scan().running.load());
}

TEST(StopScan, WithoutAScanRepliesNullAndChangesNothing) {
  CommandEnv env;
  logging::CaptureGuard logs;
  EXPECT_EQ(env.call("cmd_stop_scan", "{}"), (Answer{true, "null"}));
  // The command takes no arguments, so a null payload must work as well as an empty object.
  EXPECT_EQ(env.call("cmd_stop_scan", "null"), (Answer{true, "null"}));
  EXPECT_FALSE(env.scan().running.load());
  auto line = logs.find("Scan stop requested by user");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, logging::Level::Info);
  EXPECT_TRUE(env.shell().events().empty());
}

TEST(StopScan, TheRunningEngineSeesItselfCancelled) {
  CommandEnv env;
  Gate in_engine, stopped;
  // Filled on the engine's thread without a lock. It is read only after scan.get() has returned,
  // which puts both writes before the read.
  std::vector<bool> answers;
  env.engine().script([&](const scan_engine::ScanRequest&,
                          scan_engine::ScanListener& listener) -> scan_engine::ScanResult {
    answers.push_back(listener.is_cancelled());
    in_engine.arrive();
    EXPECT_TRUE(stopped.wait());
    answers.push_back(listener.is_cancelled());
    return scan_engine::ScanOutcome{};
  });
  auto scan = env.call_async("cmd_start_poc_scan", scan_args("todo"));
  ASSERT_TRUE(in_engine.wait_arrival());
  EXPECT_EQ(env.call("cmd_stop_scan", "{}"), (Answer{true, "null"}));
  // Stop clears the flag at once, while the engine is still held in its script. It doesn't wait
  // for the scan to wind down.
  EXPECT_FALSE(env.scan().running.load());
  stopped.open();
  // Stopping only asks. The engine ends by returning on its own, and what it returns is still the
  // reply, a success and not an error.
  EXPECT_EQ(scan.get(), kEmptyOutcome);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_FALSE(env.scan().running.load());
}

// A stop followed at once by a new start: the old scan, still winding down, must neither
// clear the new scan's flag when it ends nor see itself running again.
TEST(StopScan, StopThenStartKeepsTheNewScansFlag) {
  CommandEnv env;
  Gate a_in, a_release, b_in, b_release;
  std::atomic<scan_engine::ScanListener*> a{nullptr}, b{nullptr};
  // One script serves both scans and can run on two threads at the same time. The idea picks the
  // branch, so anything other than "A" would be taken for the second scan.
  env.engine().script([&](const scan_engine::ScanRequest& request,
                          scan_engine::ScanListener& listener) -> scan_engine::ScanResult {
    if (request.idea == "A") {
      a = &listener;
      a_in.arrive();
      EXPECT_TRUE(a_release.wait());
      return scan_engine::ScanOutcome{1, {}};
    }
    b = &listener;
    b_in.arrive();
    EXPECT_TRUE(b_release.wait());
    return scan_engine::ScanOutcome{2, {}};
  });

  auto scan_a = env.call_async("cmd_start_poc_scan", scan_args("A"));
  ASSERT_TRUE(a_in.wait_arrival());
  EXPECT_EQ(env.call("cmd_stop_scan", "{}"), (Answer{true, "null"}));
  EXPECT_TRUE(a.load()->is_cancelled());

  auto scan_b = env.call_async("cmd_start_poc_scan", scan_args("B"));
  ASSERT_TRUE(b_in.wait_arrival());
  // The flag is true again because of B. If cancellation were just "the flag is false", A would
  // now believe it was running again; it has to compare its own token with the current owner as
  // well.
  EXPECT_TRUE(env.scan().running.load());
  EXPECT_TRUE(a.load()->is_cancelled()) << "the old scan no longer owns the flag";
  EXPECT_FALSE(b.load()->is_cancelled());

  // The old scan ends first: the new scan's flag stays.
  a_release.open();
  // Waiting for A's reply makes sure its cleanup is over before the flag is looked at.
  EXPECT_EQ(scan_a.get(), (Answer{true, R"({"scan_id":1,"results":[]})"}));
  EXPECT_TRUE(env.scan().running.load());
  EXPECT_FALSE(b.load()->is_cancelled());
  // A third start must be refused as long as B holds the flag. This checks through the command
  // what the line above reads from the state, and it keeps C out of the script, where it would
  // overwrite B's listener.
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args("C")), (Answer{false, kRunning}));

  b_release.open();
  EXPECT_EQ(scan_b.get(), (Answer{true, R"({"scan_id":2,"results":[]})"}));
  EXPECT_FALSE(env.scan().running.load());
}

// The ownership rules without threads or an engine. A start hands out a token, stop ends the
// current owner's claim, and finish has an effect only with the token of the current owner.
TEST(ScanState, OwnerTokens) {
  ScanState state;
  auto first = state.try_start();
  ASSERT_TRUE(first);
  EXPECT_FALSE(state.try_start());
  EXPECT_FALSE(state.cancelled(*first));
  state.stop();
  EXPECT_TRUE(state.cancelled(*first));
  auto second = state.try_start();
  ASSERT_TRUE(second);
  // Tokens must differ from one start to the next. With equal ones, the late finish of the first
  // scan below would clear the second scan's flag.
  EXPECT_NE(*first, *second);
  state.finish(*first);  // no longer the owner: nothing happens
  EXPECT_TRUE(state.running.load());
  EXPECT_TRUE(state.cancelled(*first));
  EXPECT_FALSE(state.cancelled(*second));
  state.finish(*second);
  EXPECT_FALSE(state.running.load());
  // Finishing twice is harmless, so a cleanup path may run again after the flag has been given
  // back.
  state.finish(*second);
  EXPECT_FALSE(state.running.load());
}

// The window's scans share one Google Play cookie cache, kept in the shared state.
TEST(WindowCookies, OnePerApplication) {
  CommandEnv env;
  auto first = window_cookies(env.shell());
  ASSERT_NE(first, nullptr);
  first->set("NID=1");
  EXPECT_EQ(window_cookies(env.shell()), first);
  // The value set through the returned pointer is visible in the state's own entry, so both are
  // the same cache and not copies. A separate environment has its own state and gets a different
  // cache.
  EXPECT_EQ(env.shell().state().try_get<gp_http::CookieCache>()->get(), "NID=1");
  CommandEnv other;
  EXPECT_NE(window_cookies(other.shell()), first);
}

// ---- Web-address ideas ----

TEST(UrlIdea, OnlyAnExactPrefixIsAWebAddress) {
  CommandEnv env;
  // A working browser is set up although the first group must not use it: an idea wrongly taken
  // for an address would reach the engine as "page" and be noticed.
  env.use_browser(std::make_shared<FakeBrowser>(std::string("page")));
  // The match is case-sensitive, starts at the first character and needs both slashes. A leading
  // space, a single slash or an address in the middle of the text leaves the idea as it is.
  for (std::string idea : {"HTTP://example.test/", "Https://x", "ftp://x", " http://x", "http:/x",
                           "https:", "my http://x idea"}) {
    ASSERT_EQ(env.call("cmd_start_poc_scan", scan_args(idea)), kEmptyOutcome);
    EXPECT_EQ(env.engine().requests().back().idea, idea);
  }
  EXPECT_TRUE(env.launches().empty());
  EXPECT_TRUE(env.shell().events().empty());

  for (std::string idea : {"http://", "https://"}) {
    ASSERT_EQ(env.call("cmd_start_poc_scan", scan_args(idea)), kEmptyOutcome);
    EXPECT_EQ(env.engine().requests().back().idea, "page");
  }
  EXPECT_EQ(env.launches().size(), 2u);
}

TEST(UrlIdea, FetchOutcomes) {
  const std::string url = "https://example.test/app";
  const std::string accented = "éàüöñçøåèí";  // ten letters, twenty bytes
  using Event = std::pair<std::string, std::string>;
  // Builds an expected progress event. The position is passed as text because the comparison is on
  // the written form, and only the message is quoted, so the step must be a plain word.
  const auto progress = [](std::string step, std::string message, std::string at) {
    return Event{"scan-progress", R"({"step":")" + step + R"(","message":)" + json::quote(message) +
                                      R"(,"progress":)" + at + "}"};
  };
  // The events that come before any fetch result. When the launch fails, only the first of them is
  // sent and the error follows it directly.
  const std::vector<Event> launched = {
      progress("browser", "Launching Chrome for URL extraction...", "0.02"),
      progress("browser", "Browser ready.", "0.04"),
      progress("url", "Fetching URL content...", "0.05")};

  struct Row {
    std::string name;
    // Two layers: the outer one says whether a browser exists at all, the inner one whether its
    // fetch gives text or an error.
    std::optional<std::expected<std::string, std::string>> page;  // none: the launch fails
    Event last;
    // The raw address whenever the page gives nothing usable. Blank text counts as nothing, and
    // blank includes the wide space U+3000, not just ASCII spaces. Usable text is passed on with
    // its outer spaces, which also count in the message: 2 spaces, 8 characters and a line break
    // make 11.
    std::string engine_idea;
  } rows[] = {
      {"launch fails", std::nullopt,
       progress("error",
                "Chrome launch failed: Chrome not found. Please install Chrome or set the path in "
                "Settings.. Using raw input.",
                "0.04"),
       url},
      {"text", std::expected<std::string, std::string>(accented),
       progress("url", "Extracted 10 chars from URL.", "0.08"), accented},
      {"text kept untrimmed", std::expected<std::string, std::string>("  Todo app\n"),
       progress("url", "Extracted 11 chars from URL.", "0.08"), "  Todo app\n"},
      {"blank", std::expected<std::string, std::string>(" \n\t\u3000"),
       progress("url", "Could not extract text from URL. Using raw input.", "0.08"), url},
      {"empty", std::expected<std::string, std::string>(""),
       progress("url", "Could not extract text from URL. Using raw input.", "0.08"), url},
      {"fetch fails",
       std::expected<std::string, std::string>(std::unexpected("Failed to open page: net::ERR_X")),
       progress("error", "URL fetch failed: Failed to open page: net::ERR_X. Using raw input.",
                "0.08"),
       url},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh environment for each row, so events, launches and requests start empty and can be
    // compared as whole lists.
    CommandEnv env;
    std::shared_ptr<FakeBrowser> browser;
    if (row.page) {
      browser = std::make_shared<FakeBrowser>(*row.page);
      env.use_browser(browser);
    }
    ASSERT_EQ(env.call("cmd_start_poc_scan", scan_args(url)), kEmptyOutcome);
    std::vector<Event> expected;
    if (row.page) {
      expected = launched;
      EXPECT_EQ(browser->fetched(), std::vector<std::string>{url});
      // Closed exactly once in each row that has a browser, including those where the fetch fails
      // or the page is blank.
      EXPECT_EQ(browser->closes(), 1);
    } else {
      expected = {launched[0]};
    }
    expected.push_back(row.last);
    EXPECT_EQ(env.shell().events(), expected);
    ASSERT_EQ(env.engine().requests().size(), 1u);
    EXPECT_EQ(env.engine().requests()[0].idea, row.engine_idea);
    // With neither option given, the launch gets no path and runs headless. The launch is recorded
    // even in the row where it fails.
    EXPECT_EQ(env.launches(), (std::vector<Launch>{{std::nullopt, true}}));
    EXPECT_FALSE(env.scan().running.load());
  }
}

TEST(UrlIdea, BrowserPathAndWindowModeGoToTheLaunch) {
  CommandEnv env;
  env.use_browser(std::make_shared<FakeBrowser>(std::string("page")));
  ASSERT_EQ(env.call("cmd_start_poc_scan",
                     scan_args("http://x", R"(,"chromePath":"/opt/c","headless":false)")),
            kEmptyOutcome);
  // Null counts as absent: the launch falls back to headless, while the engine is told nothing
  // about it.
  ASSERT_EQ(env.call("cmd_start_poc_scan", scan_args("http://x", R"(,"headless":null)")),
            kEmptyOutcome);
  EXPECT_EQ(env.launches(), (std::vector<Launch>{{"/opt/c", false}, {std::nullopt, true}}));
  // The engine gets the flag as it came: absent stays absent.
  EXPECT_EQ(env.engine().requests()[0].headless, false);
  EXPECT_FALSE(env.engine().requests()[1].headless.has_value());
}

// The stop watcher looks at the flag at once and after every 200 ms wait; a stop during the
// fetch ends the command at the next look, closes the browser and never starts the engine.
TEST(UrlIdea, StopDuringTheFetch) {
  CommandEnv env;
  auto browser = std::make_shared<FakeBrowser>(std::string("never read"));
  // The fetch can't return until the browser is closed, so the command can end only through the
  // stop watcher.
  browser->hold_fetch_until_closed();
  env.use_browser(browser);
  std::atomic<int> waits{0};
  env.sleeper().on_sleep([&](runtime::Duration) {
    // Second wait: the user presses stop (through the command, from another thread).
    if (++waits == 2) {
      // The stop must not come before the fetch has begun, or the test would cover a different
      // case.
      EXPECT_TRUE(browser->wait_fetch_started());
      // Waits for the stop command's reply inside the sleep, so the flag is already cleared when
      // the watcher looks again.
      EXPECT_EQ(env.call_async("cmd_stop_scan", "{}").get(), (Answer{true, "null"}));
    }
  });
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args("https://slow.test/")), kEmptyOutcome);
  // Look, wait, look, wait with the stop inside it, and a third look that ends the command:
  // exactly two waits. The scripted sleeper records them.
  EXPECT_EQ(env.sleeper().sleeps(),
            (std::vector<runtime::Duration>(2, std::chrono::milliseconds(200))));
  EXPECT_FALSE(env.scan().running.load());
  EXPECT_TRUE(env.engine().requests().empty());
  const auto progress = env.events("scan-progress");
  ASSERT_FALSE(progress.empty());
  // The closing message keeps the last position reached, the 0.05 of "Fetching URL content...", so
  // the progress bar doesn't jump.
  EXPECT_EQ(progress.back(),
            R"({"step":"stopped","message":"Scan stopped by user.","progress":0.05})");
  EXPECT_TRUE(env.events("scan-id").empty());
  // Right after the reply the browser is closed, and the abandoned fetch ends on it.
  EXPECT_TRUE(browser->wait_fetch_ended());
  EXPECT_EQ(browser->closes(), 1);

  // A new scan can start right away.
  env.sleeper().on_sleep(nullptr);
  // The first browser is closed and would hold its fetch, so the next scan needs one of its own.
  env.use_browser(std::make_shared<FakeBrowser>(std::string("fresh page")));
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args("https://fast.test/")), kEmptyOutcome);
  EXPECT_EQ(env.engine().requests().back().idea, "fresh page");
}

// A stop that comes before the first look: the watcher's first look ends it.
TEST(UrlIdea, StoppedBeforeTheFirstLook) {
  CommandEnv env;
  auto browser = std::make_shared<FakeBrowser>(std::string("x"));
  browser->hold_fetch_until_closed();
  env.use_browser(browser);
  // Stops the scan from inside the launch: the flag has been taken, but the fetch hasn't begun.
  // The return type is spelled out so that the fake browser's pointer converts to the type the
  // seam expects.
  env.seams().launch_browser =
      [&](const std::optional<std::string>&,
          bool) -> std::expected<std::shared_ptr<PageBrowser>, std::string> {
    env.scan().stop();
    return browser;
  };
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args("http://x")), kEmptyOutcome);
  // No wait at all: the watcher looks before it sleeps, so an early stop costs no 200 ms.
  EXPECT_TRUE(env.sleeper().sleeps().empty());
  EXPECT_TRUE(env.engine().requests().empty());
  EXPECT_FALSE(env.scan().running.load());
}

// ---- Large and broken input ----

TEST(BadInput, TenMegabytePayloads) {
  CommandEnv env;
  logging::CaptureGuard logs;
  const std::string idea(10 * 1024 * 1024, 'a');
  EXPECT_EQ(env.call("cmd_start_poc_scan", scan_args(idea)), kEmptyOutcome);
  ASSERT_EQ(env.engine().requests().size(), 1u);
  // Compares sizes and not texts, so a failure doesn't print ten megabytes.
  EXPECT_EQ(env.engine().requests()[0].idea.size(), idea.size());
  // The log line quotes the beginning of the idea only.
  auto start = logs.find("Starting scan");
  ASSERT_TRUE(start);
  EXPECT_LT(start->line.size(), 1000u);

  // Ten megabytes of numbers where texts belong, a megabyte of texts where a record belongs:
  // refused, nothing started.
  std::string numbers = "[";
  // The counter only tells the first element, which has no comma before it, from the rest. The
  // loop ends on the size of the text.
  for (std::size_t i = 0; numbers.size() < 10 * 1024 * 1024; ++i) numbers += i ? ",1" : "1";
  numbers += "]";
  // The arguments also lack aiConfig, yet the reply is about languages, so that error comes first.
  // It names the first wrong element.
  EXPECT_EQ(env.call("cmd_start_poc_scan", R"({"idea":"x","languages":)" + numbers + "}"),
            (Answer{false,
                    "invalid args `languages` for command `cmd_start_poc_scan`: invalid "
                    "type: integer `1`, expected a string"}));
  std::string many = "[";
  for (std::size_t i = 0; many.size() < 1024 * 1024; ++i) many += i ? ",\"a\"" : "\"a\"";
  many += "]";
  // The reply states how many elements were sent. The first takes 3 bytes, each later one 4 and
  // the brackets 2, so n elements make 4n + 1 bytes. Two give `["a","a"]`, which is 9 bytes, and
  // (9 - 1) / 4 = 2.
  EXPECT_EQ(
      env.call("cmd_start_poc_scan", R"({"idea":"x","languages":["en"],"aiConfig":)" + many + "}"),
      (Answer{false,
              "invalid args `aiConfig` for command `cmd_start_poc_scan`: invalid "
              "length " +
                  std::to_string((many.size() - 1) / 4) + ", expected fewer elements in array"}));
  // A megabyte of keys, one of them given twice.
  std::string keys = R"({"idea":"x","languages":["en"])";
  // The keys k0, k1 and so on are all different and unknown to the command, so they aren't what
  // gets refused. The repeated field stands at the very end, behind all of them.
  for (std::size_t i = 0; keys.size() < 1024 * 1024; ++i)
    keys += ",\"k" + std::to_string(i) + "\":0";
  keys += R"(,"languages":[]})";
  EXPECT_EQ(env.call("cmd_start_poc_scan", keys),
            (Answer{false,
                    "invalid args `languages` for command `cmd_start_poc_scan`: duplicate "
                    "field `languages`"}));
  // Still only the request of the first, accepted call. The three refused ones never reached the
  // engine and left the flag clear.
  EXPECT_EQ(env.engine().requests().size(), 1u);
  EXPECT_FALSE(env.scan().running.load());
}

}  // namespace
}  // namespace kavrel::commands
