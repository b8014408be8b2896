// The page commands through the real window's bridge: a page of the application's own scheme
// calls them and gets their answers; the window never leaves the application's pages, so no
// page from anywhere else gets to reach the message handler (a script sending the window to a
// loopback web page is refused, and the page stays ours).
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

// The inline script must not run: the page's content-security policy allows only the
// application's own script files.
constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>t</title>
<script>window.inlineRan = true;</script><script src="/t.js"></script></head>
<body>bridge test</body></html>)";

// Our page: four calls, a report, then off to a page that is not ours; then it keeps saying it
// is still there.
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
  await api.invoke("report", { results, inline: window.inlineRan === true });
  location.href = )JS" +
         json::quote(foreign_url) + R"JS(;
  setInterval(() => { api.invoke("still-here", {}); }, 50);
})();
)JS";
}

constexpr std::string_view kRefused = "Refused a navigation away from the application's pages";
TEST(WindowBridge, OurPagesCallCommandsOthersAreRefused) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X display";
  test::TempHome home;
  test::NoProxyEnv no_proxy;
  test::FakeHttpServer server;
  server.on("GET", "/evil", test::Reply::html("<!doctype html><p>not ours</p>"));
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
  json::Json inline_ran;
  bool still_ours = false;  // a call from our page after the navigation was refused
  std::function<bool()> done = [&] { return !results.is_null() && still_ours; };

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
            if (call.name != "still-here") names.push_back(call.name);
            if (call.name == "still-here") {
              if (refusals() > 0) still_ours = true;
              reply.resolve_json("null");
              return;
            }
            if (call.name == "report") {
              results = call.args["results"];
              inline_ran = call.args["inline"];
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

  EXPECT_EQ(inline_ran, json::Json(false)) << "the page's policy let an inline script run";

  // The window stayed on our page: the loopback page was never even asked for.
  EXPECT_EQ(server.request_count("/evil"), 0u);
  EXPECT_EQ(refusals(), 1u);
  EXPECT_EQ(names,
            (std::vector<std::string>{"cmd_detect_chrome", "cmd_stop_scan", "cmd_fetch_url_text",
                                      "cmd_no_such_command", "report"}));
  EXPECT_EQ(scans, 0);
  EXPECT_FALSE(scan->running.load());
}

}  // namespace
}  // namespace kavrel::app
