// Assembling the shell, the start-up step (order, texts, failures), the tray icon and the
// application context, on the fake shell.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/tray.h"
#include "commands/commands.h"
#include "logging/capture.h"
#include "platform/fake_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kavrel::app {
namespace {

using platform::FakeShell;

// Seams that write down what they were asked, in order; the database is the real one.
struct Recorder {
  // Both seams append here, so the order of the entries is the order of the calls.
  std::vector<std::string> steps;
  // The lambdas keep a pointer to this recorder, so it must outlive the shell built from them; the
  // tests declare it first for that reason. Each one records its call before doing its work, so a
  // database that fails to open still leaves an entry.
  StartupSeams seams() {
    return StartupSeams{
        [this](const std::filesystem::path& dir) {
          steps.push_back("init_logging " + dir.string());
          return logging::WriterGuard();
        },
        [this](const std::filesystem::path& dir) {
          steps.push_back("open_database " + dir.string());
          return db::Database::init(dir);
        },
    };
  }
};

// Only builds the path and creates nothing, so a folder found there later was made by the code
// under test or by a file the test wrote.
std::filesystem::path data_dir_in(const test::TempDir& home) {
  return home / "Library" / "Application Support" / "com.kavrel.app";
}

TEST(Assemble, FacilitiesStateAndHandlers) {
  // The builder is inspected without running the set-up, so this shows what is in place before the
  // start-up step.
  platform::ShellBuilder builder = assemble_shell();
  const platform::ShellConfig& config = builder.config();
  // Comparing vectors checks the order of the facilities as well as their presence.
  EXPECT_EQ(config.facilities, (std::vector<platform::Facility>{
                                   platform::Facility::Store, platform::Facility::Notification,
                                   platform::Facility::Opener, platform::Facility::Clipboard,
                                   platform::Facility::Downloads}));
  auto scan = config.state->try_get<commands::ScanState>();
  ASSERT_NE(scan, nullptr);
  EXPECT_FALSE(scan->running.load());
  EXPECT_FALSE(config.state->has<db::Database>());  // the start-up step adds it
  EXPECT_TRUE(config.setup);
  EXPECT_TRUE(config.on_window_event);
  EXPECT_TRUE(config.on_command);
}

TEST(Assemble, CommandsGoThroughTheDispatcher) {
  // The set-up is not run here either: the answers below come without a data folder or a database.
  FakeShell shell(assemble_shell().take());
  // The name is put into the answer unchanged, so the empty name gives "Command  not found" with
  // two spaces.
  for (const char* name : {"cmd_no_such_command", "", "plugin", "Cmd X"}) {
    EXPECT_EQ(shell.call(name, "{}"),
              (FakeShell::Answer{false, "Command " + std::string(name) + " not found"}));
  }
  // An empty object is valid JSON, so this call gets past parsing and fails on the missing key
  // instead.
  EXPECT_EQ(shell.call("cmd_start_poc_scan", "{}"),
            (FakeShell::Answer{false,
                               "invalid args `idea` for command `cmd_start_poc_scan`: command "
                               "cmd_start_poc_scan missing required key idea"}));
  // Arguments that are not JSON never reach a command.
  EXPECT_EQ(
      shell.call("cmd_start_poc_scan", "{\"projectId\":"),
      (FakeShell::Answer{false,
                         "invalid arguments for command cmd_start_poc_scan: EOF while parsing "
                         "a value at line 1 column 13"}));
  // The window behaviour is wired in: closing hides.
  shell.add_window("main");
  EXPECT_FALSE(shell.request_close("main"));
  EXPECT_FALSE(shell.get_window("main")->is_visible());
}

TEST(Setup, DataFolderLoggingDatabaseThenTray) {
  test::TempDir home;
  const auto dir = data_dir_in(home);
  Recorder recorder;
  platform::ShellBuilder builder = assemble_shell(recorder.seams());
  // The second argument is the folder the shell reports as the data folder. Without it the set-up
  // fails, as NoDataFolderStopsBeforeLogging shows.
  FakeShell shell(builder.take(), dir);

  // Capturing starts before the set-up, because the start line is logged during it.
  logging::CaptureGuard logs;
  ASSERT_TRUE(shell.run_setup());

  EXPECT_EQ(recorder.steps, (std::vector<std::string>{"init_logging " + dir.string(),
                                                      "open_database " + dir.string()}));
  auto started = logs.find("Kavrel starting up, app_data=" + dir.string());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->level, logging::Level::Info);
  EXPECT_EQ(started->target, "kavrel::app");
  // The path is part of the message text and not a separate field.
  EXPECT_TRUE(started->fields.empty());

  EXPECT_TRUE(std::filesystem::exists(dir / "kavrel.db"));
  EXPECT_NE(shell.state().try_get<db::Database>(), nullptr);
  EXPECT_NE(shell.state().try_get<LogWriter>(), nullptr);
  EXPECT_NE(shell.state().try_get<commands::ScanState>(), nullptr);
  // The tray is the only entry: the step itself opens no window.
  EXPECT_EQ(shell.journal(), std::vector<std::string>{"tray kavrel"});

  // The tray as it was built: eight entries, six items and two separators.
  ASSERT_TRUE(shell.tray());
  const platform::TrayIcon& tray = *shell.tray();
  EXPECT_EQ(tray.tooltip, "Kavrel");
  EXPECT_TRUE(tray.icon_as_template);
  EXPECT_TRUE(tray.menu_on_left_click);
  EXPECT_EQ(tray.icon.width, 44u);
  EXPECT_EQ(tray.icon.height, 44u);
  // Four bytes for each pixel: 44 * 44 * 4 = 7744.
  EXPECT_EQ(tray.icon.rgba.size(), 7744u);
  EXPECT_TRUE(tray.on_menu_event);
  EXPECT_TRUE(tray.on_tray_event);

  // A row with an empty id stands for a separator; its other columns are not looked at.
  struct Row {
    std::string id, text, accelerator;
  };
  const std::vector<Row> expected = {
      {"open", "Open Kavrel", "CmdOrCtrl+O"},
      {"", "", ""},
      {"insights", "Insights", "CmdOrCtrl+1"},
      {"listings", "Listings", "CmdOrCtrl+2"},
      {"screenshots", "Screenshots", "CmdOrCtrl+3"},
      {"settings", "Settings", "CmdOrCtrl+,"},
      {"", "", ""},
      {"quit", "Quit Kavrel", "CmdOrCtrl+Q"},
  };
  // Fatal, because the loop uses the same index for both lists and would read past the end of a
  // shorter menu.
  ASSERT_EQ(tray.menu.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& entry = tray.menu.entries[i];
    if (expected[i].id.empty()) {
      EXPECT_TRUE(std::holds_alternative<platform::MenuSeparator>(entry)) << i;
      continue;
    }
    // get_if gives null when the entry is a separator, so the fatal check below must come before
    // the item is read.
    const auto* item = std::get_if<platform::MenuItem>(&entry);
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->id, expected[i].id);
    EXPECT_EQ(item->text, expected[i].text);
    EXPECT_EQ(item->accelerator, expected[i].accelerator);
    EXPECT_TRUE(item->enabled);
  }

  // The handlers are the tray's: a menu item reaches the page.
  shell.add_window("main");
  shell.clear_journal();
  // The main window had to be added first: without it a menu click other than quit does nothing.
  shell.click_menu("insights");
  EXPECT_EQ(shell.events(),
            (std::vector<std::pair<std::string, std::string>>{{"tray-navigate", "\"/insights\""}}));
}

TEST(Setup, NoDataFolderStopsBeforeLogging) {
  Recorder recorder;
  FakeShell shell(assemble_shell(recorder.seams()).take());  // no data folder to resolve
  auto done = shell.run_setup();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "failed to resolve app data dir");
  // Neither seam was called, so the missing folder is noticed before logging or the database is
  // touched.
  EXPECT_TRUE(recorder.steps.empty());
  EXPECT_FALSE(shell.tray());
}

TEST(Setup, ADatabaseThatIsNotOneStopsAfterTheStartLine) {
  test::TempDir home;
  const auto dir = data_dir_in(home);
  // write_file is given the path below the temporary folder, so the home prefix is taken off
  // first. The 4096 bytes lack the header SQLite expects. An empty file would not do, since SQLite
  // takes that for a new database.
  home.write_file(std::filesystem::relative(dir / "kavrel.db", home.path()),
                  std::string(4096, 'x'));
  Recorder recorder;
  FakeShell shell(assemble_shell(recorder.seams()).take(), dir);
  logging::CaptureGuard logs;
  auto done = shell.run_setup();
  ASSERT_FALSE(done);
  // The step puts its own prefix before the text that comes from SQLite.
  EXPECT_EQ(done.error(), "failed to initialize SQLite database: file is not a database");
  EXPECT_TRUE(logs.find("Kavrel starting up, app_data=" + dir.string()));
  EXPECT_EQ(shell.state().try_get<db::Database>(), nullptr);
  EXPECT_FALSE(shell.tray());
  // Both seams were reached: logging was set up and the failed opening was recorded too.
  EXPECT_EQ(recorder.steps.size(), 2u);
}

TEST(Setup, ATrayThatCannotBeBuiltFailsTheStep) {
  test::TempDir home;
  Recorder recorder;
  FakeShell shell(assemble_shell(recorder.seams()).take(), data_dir_in(home));
  // Has to be set before the set-up runs, which is when the tray is added.
  shell.fail_tray("no status notifier");
  auto done = shell.run_setup();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Failed to setup app: no status notifier");
  // What came before stays: the database is open.
  EXPECT_NE(shell.state().try_get<db::Database>(), nullptr);
}

TEST(TrayIcon, AWhiteGlyphDrawnInTheAlphaChannel) {
  const platform::RgbaImage image = tray_icon_image();
  // Fatal, because the loop and alpha_at index the pixels without a bounds check.
  ASSERT_EQ(image.rgba.size(), 44u * 44u * 4u);
  std::size_t opaque = 0, clear = 0, partial = 0;
  // One step is one pixel: red, green and blue at i to i + 2, alpha at i + 3.
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const std::uint8_t a = image.rgba[i + 3];
    // The colour matters only where something is drawn, so fully transparent pixels may hold any
    // colour.
    if (a > 0) {
      EXPECT_EQ(image.rgba[i], 255);
      EXPECT_EQ(image.rgba[i + 1], 255);
      EXPECT_EQ(image.rgba[i + 2], 255);
    }
    (a == 0 ? clear : a == 255 ? opaque : partial)++;
  }
  // A drawing with smooth edges that leaves most of the square empty.
  EXPECT_GT(opaque, 150u);
  EXPECT_GT(partial, 100u);
  // More than 968 of the 1936 pixels must be fully transparent.
  EXPECT_GT(clear, 44u * 44u / 2);
  // Rows follow each other from the top, 44 pixels each. For (37, 37) the pixel number is 37 * 44
  // + 37 = 1665, and its alpha is byte 1665 * 4 + 3 = 6663.
  const auto alpha_at = [&](int x, int y) { return image.rgba[(y * 44 + x) * 4 + 3]; };
  EXPECT_EQ(alpha_at(0, 0), 0);  // corners are empty
  EXPECT_EQ(alpha_at(43, 0), 0);
  EXPECT_GT(alpha_at(37, 37), 200);               // the handle towards the lower right
  EXPECT_GT(alpha_at(4, 17), 200);                // the lens ring
  EXPECT_EQ(tray_icon_image().rgba, image.rgba);  // always the same pixels
}

TEST(Context, IdentityWindowPolicyAndPages) {
  const platform::AppContext context = build_app_context();
  EXPECT_EQ(context.product_name, "Kavrel");
  EXPECT_EQ(context.version, "0.1.0");
  EXPECT_EQ(context.identifier, "com.kavrel.app");
  // Fatal, because the next line takes the first window.
  ASSERT_EQ(context.windows.size(), 1u);
  const platform::WindowConfig& main = context.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Kavrel - App Store Optimizer");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_TRUE(main.center);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.create);
  EXPECT_FALSE(context.console_to_stdout);
  // The policy is compared as one exact string, so a change in its wording or spacing has to be
  // made here as well. Scripts may come from the application itself only, while inline styles are
  // allowed. Connections may go to any https address, but over plain http only to the local
  // machine, on any port.
  EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: data: blob:; "
            "connect-src 'self' https: http://localhost:* http://127.0.0.1:*");

  EXPECT_FALSE(context.automation);
}

// The start page as served: decoded from the embedded table.
std::string start_page(const platform::AppContext& context) {
  // A missing page and a body that cannot be decoded both give an empty string, so the callers'
  // searches in the text fail instead of a null pointer being followed.
  const platform::Asset* page = platform::resolve_asset(context, "/index.html");
  if (page == nullptr) return {};
  return platform::asset_body(*page).value_or(std::string());
}

TEST(Context, TheEmbeddedFrontEnd) {
  const platform::AppContext context = build_app_context();
  ASSERT_FALSE(context.assets.empty());
  // Every file is packed compressed, decodes to its own size and has its type by extension.
  for (const platform::Asset& asset : context.assets) {
    // Adds the path of the asset to any failure in this round, since the checks below do not name
    // it.
    SCOPED_TRACE(std::string(asset.path));
    EXPECT_TRUE(asset.path.starts_with("/"));
    EXPECT_TRUE(asset.brotli);
    auto body = platform::asset_body(asset);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->size(), asset.plain_size);
    EXPECT_EQ(asset.mime, platform::mime_type_for(asset.path));
  }

  // The start page: an HTML5 document in English that the front end renders into.
  const std::string index = start_page(context);
  EXPECT_TRUE(index.starts_with("<!doctype html>") || index.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(index.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(index.find("<title>Kavrel</title>"), std::string::npos);
  EXPECT_NE(index.find("id=\"root\""), std::string::npos);
  EXPECT_NE(index.find("<script type=\"module\""), std::string::npos);
  EXPECT_EQ(platform::resolve_asset(context, "/index.html")->mime, "text/html");

  // Every file the start page refers to by an absolute path is in the table under that path.
  std::size_t references = 0;
  // Finds the references by plain text search, without parsing the HTML. If src=" is found at 10,
  // the target starts at 15; with the closing quote at 20 it is the five characters between, such
  // as /a.js.
  for (const std::string attribute : {"src=\"", "href=\""}) {
    for (std::size_t at = index.find(attribute); at != std::string::npos;
         at = index.find(attribute, at + 1)) {
      const std::size_t start = at + attribute.size();
      const std::string target = index.substr(start, index.find('"', start) - start);
      // Relative and external addresses are not looked up in the table.
      if (!target.starts_with("/")) continue;
      ++references;
      const platform::Asset* asset = platform::resolve_asset(context, target);
      ASSERT_NE(asset, nullptr);
      // A result that is not null proves little, because an unknown path gets the start page. Only
      // the equal path shows that the file itself is in the table.
      EXPECT_EQ(asset->path, target);
    }
  }
  // Without this a page with no references at all would pass the loop unchecked.
  EXPECT_GE(references, 1u);

  // Every route of the tray (and any other address) loads the start page, which then shows it.
  for (const char* route :
       {"/", "/insights", "/listings", "/screenshots", "/settings", "/listings/12", "/scan/3"}) {
    const platform::Asset* page = platform::resolve_asset(context, route);
    ASSERT_NE(page, nullptr) << route;
    EXPECT_EQ(page->path, "/index.html") << route;
  }
}

TEST(Context, TheCheckPageOnlyOnRequest) {
  // The value must match in full and in case: "bridge" is too short and "BRIDGE-CHECK" has the
  // wrong case, so both leave the context as built.
  for (const char* value : {"", "1", "bridge", "BRIDGE-CHECK"}) {
    test::ScopedEnv env("KAVREL_TEST_PAGE", value);
    platform::AppContext context = build_app_context();
    apply_test_page(context);
    EXPECT_EQ(context.windows[0].url, "index.html") << value;
    EXPECT_FALSE(context.console_to_stdout);
    // The script is not in the table, so its address falls back to the start page.
    EXPECT_EQ(platform::resolve_asset(context, "/assets/bridge-check.js")->path, "/index.html");
  }
  test::ScopedEnv env("KAVREL_TEST_PAGE", "bridge-check");
  // A new context is built, because apply_test_page changes the one it is given.
  platform::AppContext context = build_app_context();
  apply_test_page(context);
  EXPECT_EQ(context.windows[0].url, "index.html?bridge-check");
  EXPECT_TRUE(context.console_to_stdout);
  // The start page as it is, with the check script (tests/support/pages) after its own.
  const std::string page = start_page(context);
  EXPECT_NE(page.find("<title>Kavrel</title>"), std::string::npos);
  // The crossorigin attribute tells the front end's own tag from the check's, which has none and
  // would otherwise begin the same way.
  const auto own = page.find("<script type=\"module\" crossorigin src=\"/assets/");
  const auto check = page.find(R"(<script type="module" src="/assets/bridge-check.js">)");
  ASSERT_NE(own, std::string::npos) << page;
  ASSERT_NE(check, std::string::npos) << page;
  // Module scripts without async run in document order, so the front end's script runs before the
  // check.
  EXPECT_LT(own, check);
  const platform::Asset* script = platform::resolve_asset(context, "/assets/bridge-check.js");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->mime, "text/javascript");
  // The script is searched as stored, without decoding: unlike the packed front-end files it is
  // held as plain text.
  EXPECT_NE(script->bytes.find("bridge-check done"), std::string_view::npos);
}

}  // namespace
}  // namespace kavrel::app
