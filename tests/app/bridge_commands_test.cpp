// The page commands through the real window's bridge: a page of the application's own scheme
// calls them and gets their answers; a page from anywhere else that reaches the message
// handler (here: the window sent to a loopback web page) is refused before any command runs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "logging/capture.h"
#include "platform/shell.h"
#include "support/fake_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kavrel::app {
namespace {

constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>t</title><script src="/t.js"></script></head>
<body>bridge test</body></html>)";

// Our page: four calls, a report, then off to a page that is not ours.
std::string page_script(const std::string& foreign_url) {
  return R"JS(
const api = window.__KAVREL__;
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
(async () => {
  const results = [];
  results.push(await settle(api.invoke("cmd_detect_chrome")));
  results.push(await settle(api.invoke("cmd_stop_scan", {})));
  results.push(await settle(api.invoke("cmd_fetch_url_text", { chromePath: 5 })));
  results.push(await settle(api.invoke("cmd_no_such_command")));
  await api.invoke("report", { results });
  location.href = )JS" +
         json::quote(foreign_url) + R"JS(;
})();
)JS";
}

// The foreign page: it finds the message handler (it is the web view's) but not our bridge,
// tries to start a scan with guessed secrets, and tells the test what it saw.
constexpr const char* kForeignPage = R"HTML(<!doctype html><html><body><script>
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavrel;
let posted = 0;
if (handler) {
  for (const token of ["", "0", "00000000000000000000000000000000"]) {
    handler.postMessage(token + "\n1\ncmd_start_poc_scan\n" +
        JSON.stringify({ idea: "x", languages: [], aiConfig: ["u", null, "m"] }));
    posted++;
  }
}
fetch("/report?bridge=" + typeof window.__KAVREL__ + "&posted=" + posted);
</script></body></html>)HTML";

constexpr std::string_view kRefused =
    "Refused a command call from a page that is not the application's";

TEST(WindowBridge, OurPagesCallCommandsOthersAreRefused) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X display";
  test::TempHome home;
  test::NoProxyEnv no_proxy;
  test::FakeHttpServer server;
  server.on("GET", "/evil", test::Reply::html(kForeignPage));
  server.on("GET", "/report", test::Reply::text("ok"));
  const std::string script = page_script(server.base_url() + "/evil");

  platform::AppContext context;
  context.product_name = "Bridge test";
  context.identifier = "com.kavrel.bridgetest";
  platform::WindowConfig window;
  window.label = "main";
  window.title = "bridge-test-window";
  window.url = "index.html";
  context.windows = {window};
  context.content_security_policy = "default-src 'self'; script-src 'self'";
  context.assets = {platform::Asset{"/index.html", "text/html", kIndex},
                    platform::Asset{"/t.js", "text/javascript", script}};

  auto scan = std::make_shared<commands::ScanState>();
  auto seams = std::make_shared<commands::CommandSeams>();
  seams->detect_chrome = [] { return std::optional<std::string>("/opt/test/chrome"); };
  int scans = 0;
  seams->run_scan = [&](const scan_engine::ScanRequest&, db::Database&,
                        scan_engine::ScanListener&) -> scan_engine::ScanResult {
    ++scans;
    return scan_engine::ScanOutcome{};
  };

  logging::CaptureGuard logs;
  std::vector<std::string> names;
  json::Json results;
  const auto refusals = [&] {
    std::size_t n = 0;
    for (const auto& e : logs.events()) n += e.message == kRefused;
    return n;
  };
  std::function<bool()> done = [&] {
    return !results.is_null() && server.request_count("/report") > 0 && refusals() >= 3;
  };

  platform::ShellBuilder builder;
  builder.manage(scan)
      .manage(seams)
      .setup([&](platform::App& app) -> platform::ShellStatus {
        // Ends the loop once everything has happened, or after two minutes whatever happened.
        using Watch = std::pair<platform::App*, std::function<bool()>*>;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 50,
            [](gpointer data) -> gboolean {
              auto* watch = static_cast<Watch*>(data);
              if (!(*watch->second)()) return G_SOURCE_CONTINUE;
              (void)watch->first->exit(0);
              return G_SOURCE_REMOVE;
            },
            new Watch(&app, &done), [](gpointer data) { delete static_cast<Watch*>(data); });
        g_timeout_add_seconds(
            120,
            [](gpointer a) -> gboolean {
              (void)static_cast<platform::App*>(a)->exit(99);
              return G_SOURCE_REMOVE;
            },
            &app);
        return {};
      })
      .on_command(
          [&](platform::App& app, platform::CommandCall call, platform::CommandReply reply) {
            names.push_back(call.name);
            if (call.name == "report") {
              results = call.args["results"];
              reply.resolve_json("null");
              return;
            }
            commands::dispatch_command(app, std::move(call), std::move(reply));
          });

  auto shell = platform::build_gtk_shell(builder.take(), std::move(context));
  ASSERT_TRUE(shell) << shell.error();
  auto code = (*shell)->run();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0) << "timed out";

  auto expected = json::parse(R"([
    {"ok":true,"value":"/opt/test/chrome"},
    {"ok":true,"value":null},
    {"ok":false,"error":"invalid args `url` for command `cmd_fetch_url_text`: command cmd_fetch_url_text missing required key url"},
    {"ok":false,"error":"Command cmd_no_such_command not found"}
  ])");
  ASSERT_TRUE(expected);
  EXPECT_EQ(results, *expected) << results.dump();

  // The foreign page had the message handler but not our bridge, and none of its three calls
  // reached a command.
  const auto reports = server.requests_to("/report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].query_param("bridge"), "undefined");
  EXPECT_EQ(reports[0].query_param("posted"), "3");
  EXPECT_EQ(refusals(), 3u);
  EXPECT_EQ(names, (std::vector<std::string>{"cmd_detect_chrome", "cmd_stop_scan",
                                             "cmd_fetch_url_text", "cmd_no_such_command", "report"}));
  EXPECT_EQ(scans, 0);
  EXPECT_FALSE(scan->running.load());
}

}  // namespace
}  // namespace kavrel::app
