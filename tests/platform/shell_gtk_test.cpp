// The GTK shell for real, in this process, on the X display that scripts/test provides: a
// page served from the application's scheme calls commands through the bridge, gets an event,
// uses the store, and a close request goes through the window-event handler.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.h"
#include "platform/system.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::platform {
namespace {

// The script is a separate asset instead of an inline block, because the content security policy
// set in the test admits scripts from 'self' only and would stop inline code.
constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>t</title><script src="/t.js"></script></head>
<body>shell test</body></html>)";

// Each call is awaited before the next, so results fills in a fixed order and the test can compare
// it by position. settle turns a rejection into an ordinary value, so a failing call doesn't end
// the sequence. The ping listener is registered before the first call, which puts it in place
// before the report that makes the test emit ping. Its own report carries event instead of
// results.
constexpr std::string_view kScript = R"JS(
const api = window.__KAVREL__;
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
// Not the bridge's secret: the shell must ignore it.
window.webkit.messageHandlers.kavrel.postMessage("not-the-token\n1\necho\n{}");
api.listen("ping", (e) => { api.invoke("report", { event: e.payload }); });
(async () => {
  const results = [];
  results.push(await settle(api.invoke("echo", { a: [1, "x"] })));
  results.push(await settle(api.ipc.post("echo", "{bad")));
  results.push(await settle(api.invoke("later", {})));
  results.push(await settle(api.invoke("dropped", {})));
  results.push(await settle(api.invoke("plugin:opener|open_url", { url: "ftp://example.com/" })));
  results.push(await settle((async () => {
    const store = await api.store.load("s.json", { defaults: {}, autoSave: false });
    await store.set("k", 1);
    await store.save();
    return store.get("k");
  })()));
  await api.invoke("report", { results });
})();
)JS";

using test::read_file;

// Returns the last toplevel with this title, or null if there is none. Only the list is freed
// here; the window stays GTK's, so the caller must not unref it.
GtkWindow* toplevel_titled(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l != nullptr; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    const char* t = gtk_window_get_title(w);
    // An untitled window gives a null title, which must not reach string_view.
    if (t != nullptr && std::string_view(t) == title) found = w;
  }
  g_list_free(all);
  return found;
}

TEST(GtkShell, PageCommandsEventsStoreAndClose) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X display";
  // Set up before the shell is built, because the store file is looked for under this home at the
  // end.
  test::TempHome home;

  AppContext context;
  context.product_name = "Shell test";
  context.identifier = "com.kavrel.shelltest";
  WindowConfig window;
  window.label = "main";
  window.title = "shell-test-window";
  window.url = "index.html";
  window.width = 640;
  window.height = 480;
  context.windows = {window};
  context.content_security_policy = "default-src 'self'; script-src 'self'";
  context.assets = {Asset{"/index.html", "text/html", kIndex},
                    Asset{"/t.js", "text/javascript", kScript}};

  // The handlers write to these locals by reference, so they are declared ahead of the builder and
  // must stay alive until run() has returned and the threads are joined.
  std::vector<std::string> order;
  bool window_before_setup = true;
  std::string bad_tray_error;
  int echo_calls = 0;
  int closes = 0;
  bool hidden_after_close = false;
  json::Json results;
  json::Json event_payload;
  std::vector<std::thread> threads;
  // Kept out here because the idle callback gets its address and runs after the command handler
  // has returned.
  std::function<void()> after_close;
  // Stays empty if the event report never comes, so the comparison at the end then fails.
  std::optional<WebKitHardwareAccelerationPolicy> policy;

  ShellBuilder builder;
  builder.facility(Facility::Store)
      .facility(Facility::Opener)
      .setup([&](App& app) -> ShellStatus {
        // Commands are added to the same list, so its first entry shows whether setup ran before
        // them.
        order.push_back("setup");
        window_before_setup = app.get_window("main") != nullptr;
        // A safety net so a broken page can't hang the test run.
        g_timeout_add_seconds(
            120,
            [](gpointer a) -> gboolean {
              (void)static_cast<App*>(a)->exit(99);
              // Exit code 99 differs from the expected 7, so a timeout shows up as a failure.
              return G_SOURCE_REMOVE;
            },
            &app);
        TrayIcon tray;
        // Two by two pixels with four bytes each make 16 bytes.
        tray.icon = RgbaImage{2, 2, std::vector<std::uint8_t>(16, 255)};
        tray.tooltip = "t";
        tray.menu.entries = {MenuItem{"open", "Open", true, "Hyper+X"}};
        // The first attempt has an unknown modifier and must be refused. Only its message is kept,
        // and setup goes on with the corrected menu.
        auto bad = app.add_tray_icon(tray);
        if (!bad) bad_tray_error = bad.error();
        tray.menu.entries = {MenuItem{"open", "Open", true, "CmdOrCtrl+O"}, MenuSeparator{},
                             MenuItem{"quit", "Quit", true, "CmdOrCtrl+Q"}};
        return app.add_tray_icon(tray);
      })
      .on_window_event([&](Window& w, WindowEvent& e) {
        if (e.kind() != WindowEvent::Kind::CloseRequested) return;
        ++closes;
        (void)w.hide();
        // Without this the close would go on and the window would be gone, while after_close
        // expects it to exist but be hidden.
        e.prevent_close();
      })
      .on_command([&](App& app, CommandCall call, CommandReply reply) {
        order.push_back(call.name);
        if (call.name == "echo") {
          ++echo_calls;
          reply.resolve(call.args);
        } else if (call.name == "later") {
          // The thread owns a copy of the reply, which keeps the call open after the handler
          // returns. resolve_json takes JSON text, hence the inner quotes.
          threads.emplace_back([reply]() mutable { reply.resolve_json("\"from a thread\""); });
        } else if (call.name == "dropped") {
          // No answer: the bridge must still settle the page's promise.
        } else if (call.name == "report" && call.args.contains("results")) {
          results = call.args["results"];
          reply.resolve_json("null");
          // The first emit triggers the page's second report. The other two must be refused: one
          // for the space in the name, one because its payload isn't JSON.
          EXPECT_TRUE(app.emit("ping", R"({"n":1})"));
          EXPECT_FALSE(app.emit("bad name", "1"));
          EXPECT_FALSE(app.emit("ping", "{oops"));
        } else if (call.name == "report") {
          event_payload = call.args["event"];
          reply.resolve_json("null");
          GtkWindow* w = toplevel_titled("shell-test-window");
          // A failed ASSERT leaves only this handler. No exit is scheduled then, and the timer set
          // in setup ends the run.
          ASSERT_NE(w, nullptr);
          // WebKit's default with a GPU, painted straight without one.
          GtkWidget* view = gtk_bin_get_child(GTK_BIN(w));
          ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(view));
          policy = webkit_settings_get_hardware_acceleration_policy(
              webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
          // The close request arrives from the loop; look once it has been handled.
          gtk_window_close(w);
          after_close = [&app, &hidden_after_close] {
            Window* main = app.get_window("main");
            hidden_after_close = main != nullptr && !main->is_visible();
            (void)app.exit(7);
          };
          // Idle sources run at a lower priority than window events, so the pending close gets its
          // turn first.
          g_idle_add(
              [](gpointer f) -> gboolean {
                (*static_cast<std::function<void()>*>(f))();
                return G_SOURCE_REMOVE;
              },
              &after_close);
        }
      });

  // The context is moved away here and must not be used afterwards.
  auto shell = build_gtk_shell(builder.take(), std::move(context));
  ASSERT_TRUE(shell) << shell.error();
  auto code = (*shell)->run();
  // Joined before the next ASSERT, because returning early with a joinable thread would terminate
  // the process.
  for (auto& t : threads) t.join();

  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "setup");
  EXPECT_FALSE(window_before_setup);
  EXPECT_EQ(bad_tray_error, "invalid accelerator Hyper+X");
  EXPECT_EQ(echo_calls, 1) << "neither the call without the token nor the broken one may arrive";

  // The entries follow the order of the script's push calls; the last is the value read back from
  // the store.
  auto expected = json::parse(R"([
    {"ok":true,"value":{"a":[1,"x"]}},
    {"ok":false,"error":"invalid arguments for command echo: key must be a string at line 1 column 2"},
    {"ok":true,"value":"from a thread"},
    {"ok":false,"error":"command ended without a reply"},
    {"ok":false,"error":"Not allowed to open url ftp://example.com/"},
    {"ok":true,"value":1}
  ])");
  ASSERT_TRUE(expected);
  EXPECT_EQ(results, *expected) << results.dump();
  EXPECT_EQ(event_payload, json::Json({{"n", 1}}));
  // A fresh settings object supplies WebKit's own default for this machine, so no fixed value is
  // assumed.
  WebKitSettings* defaults = webkit_settings_new();
  const auto default_policy = webkit_settings_get_hardware_acceleration_policy(defaults);
  g_object_unref(defaults);
  EXPECT_EQ(policy,
            gpu_drawing_unavailable() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : default_policy);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(hidden_after_close);
  const auto store_file =
      home / "Library" / "Application Support" / "com.kavrel.shelltest" / "s.json";
  // The page turned autoSave off and called save() itself. The text is indented by two spaces and
  // has no final line break.
  EXPECT_EQ(read_file(store_file), "{\n  \"k\": 1\n}");
}

}  // namespace
}  // namespace kavrel::platform
