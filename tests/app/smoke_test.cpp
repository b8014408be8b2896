// The built kavrel binary as the window application on the X display that scripts/test
// provides: start-up files, the window on screen (a screenshot kept in the build folder), a
// command call through the page bridge, a clean end on SIGTERM; and start-ups that must fail.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kavrel::test {
namespace {

// Guards against a hang only; a healthy start takes a few seconds.
constexpr std::chrono::seconds kLimit{120};

bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

std::map<std::string, std::string> child_env(const std::filesystem::path& home,
                                             bool with_display = true) {
  std::map<std::string, std::string> env;
  env["HOME"] = home.string();
  env["PATH"] = "/usr/bin:/bin";
  env["NO_COLOR"] = "1";
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR",
                           "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
    if (const char* v = std::getenv(name)) env[name] = v;
  }
  if (with_display) {
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
      if (const char* v = std::getenv(name)) env[name] = v;
    }
  }
  return env;
}

// The window application in a process group of its own (the web view's helper processes
// join it), with its output read as it comes.
Subprocess start_app(const std::map<std::string, std::string>& env) {
  return Subprocess(KAVREL_BINARY, {}, ProcessOptions{.env = env, .own_group = true});
}

std::filesystem::path data_dir_of(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / "com.kavrel.app";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string utc_day() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The kind of trouble the sanitizers report.
void expect_no_sanitizer_report(const std::string& err) {
  EXPECT_FALSE(contains(err, "AddressSanitizer")) << err;
  EXPECT_FALSE(contains(err, "LeakSanitizer")) << err;
  EXPECT_FALSE(contains(err, "runtime error:")) << err;
}

TEST(WindowApp, StartsShowsAnswersThePageAndQuitsOnSigterm) {
  if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under Xvfb)";
  TempDir home;
  const auto data = data_dir_of(home.path());
  auto env = child_env(home.path());
  env["KAVREL_TEST_PAGE"] = "bridge-check";
  const std::string day_before = utc_day();

  Subprocess app = start_app(env);
  const bool checked = app.read_until(
      [](const std::string& out, const std::string& err) {
        return contains(out, "bridge-check done") || contains(err, "bridge-check done");
      },
      kLimit);
  ASSERT_TRUE(checked) << "stdout:\n" << app.out() << "\nstderr:\n" << app.err();

  // The page's command call came back through the bridge with the dispatcher's answer, a
  // call with broken arguments with an error, and the store wrote the settings file. (The web
  // view writes page console lines to one of the two streams.)
  const std::string page = app.out() + app.err();
  EXPECT_TRUE(contains(
      page, R"(bridge-check command {"ok":false,"error":"Command cmd_bridge_check not found"})"))
      << page;
  EXPECT_TRUE(
      contains(page, R"(bridge-check malformed {"ok":false,"error":"invalid arguments for )"
                     R"(command cmd_bridge_check: EOF while parsing a list at line 1 column 11"})"))
      << page;
  EXPECT_TRUE(contains(page, R"(bridge-check store {"ok":true,"value":"dark"})")) << page;
  EXPECT_EQ(read_file(data / "settings.json"), "{\n  \"theme\": \"dark\"\n}");

  // Start-up files.
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "kavrel.db"));
  std::filesystem::path log_file;
  for (const auto& e : std::filesystem::directory_iterator(data / "logs")) log_file = e.path();
  const std::string name = log_file.filename().string();
  EXPECT_TRUE(name == "kavrel.log." + day_before || name == "kavrel.log." + utc_day()) << name;

  // The window on screen: the whole display, kept for people to look at. The compositor may
  // put the drawn page on screen a moment after the page has drawn it: look again until the
  // front end shows (a view that drew nothing is one flat colour; the front end's frame, text
  // and buttons give many).
  const auto shot = std::filesystem::path(KAVREL_BINARY).parent_path() / "test-artifacts" /
                    "window-app-smoke.png";
  std::filesystem::create_directories(shot.parent_path());
  bool drawn = false;
  std::size_t colours = 0;
  const auto until = std::chrono::steady_clock::now() + kLimit;
  while (!drawn && std::chrono::steady_clock::now() < until) {
    std::filesystem::remove(shot);
    auto import = platform::Process::spawn("/usr/bin/import", {"-window", "root", shot.string()});
    ASSERT_TRUE(import) << import.error();
    ASSERT_EQ(import->wait().code, 0);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(shot.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    std::set<std::uint32_t> seen;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    for (int y = 0; y < height; y += 4) {
      for (int x = 0; x < width; x += 4) {
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                          x * gdk_pixbuf_get_n_channels(pixbuf);
        seen.insert((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
      }
    }
    colours = seen.size();
    drawn = colours >= 16;
    g_object_unref(pixbuf);
  }
  EXPECT_TRUE(drawn) << "the screen shows only " << colours << " colours";

  // Still running (closing is not quitting), then a clean end on SIGTERM.
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(kLimit), 0) << app.err();
  expect_no_sanitizer_report(app.err());
  const std::string log = read_file(log_file);
  EXPECT_TRUE(contains(log, " INFO kavrel::app: Kavrel starting up, app_data=" + data.string()))
      << log;
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What a desktop does to the running application: the close button, the tray menu, a middle
// click on the tray icon. The Linux tray reports no click on the icon itself: the window
// comes back through the menu's first item or a middle click, with its page unchanged.
TEST(WindowApp, CloseHidesTrayItemsNavigateAndQuitEnds) {
  if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under Xvfb)";
  TempDir home;
  auto env = child_env(home.path());
  env["KAVREL_TEST_PAGE"] = "bridge-check";
  Subprocess app = start_app(env);
  // The page's line has been written `times` times (on either stream).
  const auto page_says = [&](const std::string& line, std::size_t times = 1) {
    return app.read_until(
        [&](const std::string& out, const std::string& err) {
          return count_of(out, line) + count_of(err, line) >= times;
        },
        kLimit);
  };
  const auto navigations = [&] {
    return count_of(app.out(), "bridge-check tray-navigate") +
           count_of(app.err(), "bridge-check tray-navigate");
  };
  ASSERT_TRUE(page_says("bridge-check done")) << app.err();

  // The tray menu as the desktop's tray host sees it.
  auto menu = TrayMenu::find(app.pid(), "/org/ayatana/NotificationItem/kavrel");
  ASSERT_TRUE(menu) << "no tray menu on the session bus";
  EXPECT_EQ(menu->entries(),
            (std::vector<std::string>{"Show Window", "-", "Open Kavrel", "-", "Insights",
                                      "Listings", "Screenshots", "Settings", "-", "Quit Kavrel"}));

  // The close button hides the window; the application goes on.
  auto window = XWindow::find("Kavrel - App Store Optimizer", app.pid());
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->viewable());
  ASSERT_TRUE(window->request_close());
  ASSERT_TRUE(page_says("bridge-check visibility hidden")) << app.err();
  EXPECT_FALSE(window->viewable());

  // "Show Window" brings it back as it was: no page change.
  ASSERT_TRUE(menu->click("Show Window"));
  ASSERT_TRUE(page_says("bridge-check visibility visible")) << app.err();
  EXPECT_TRUE(window->viewable());
  EXPECT_EQ(navigations(), 0u);

  // So does a middle click on the icon.
  ASSERT_TRUE(window->request_close());
  ASSERT_TRUE(page_says("bridge-check visibility hidden", 2)) << app.err();
  ASSERT_TRUE(menu->middle_click());
  ASSERT_TRUE(page_says("bridge-check visibility visible", 2)) << app.err();
  EXPECT_TRUE(window->viewable());
  EXPECT_EQ(navigations(), 0u);

  // "Screenshots" brings it back and sends the page there.
  ASSERT_TRUE(window->request_close());
  ASSERT_TRUE(page_says("bridge-check visibility hidden", 3)) << app.err();
  ASSERT_TRUE(menu->click("Screenshots"));
  ASSERT_TRUE(page_says(R"(bridge-check tray-navigate "/screenshots")")) << app.err();
  ASSERT_TRUE(page_says("bridge-check visibility visible", 3)) << app.err();
  EXPECT_TRUE(window->viewable());

  // "Quit Kavrel" while the window is hidden ends the process with status 0.
  ASSERT_TRUE(window->request_close());
  ASSERT_TRUE(page_says("bridge-check visibility hidden", 4)) << app.err();
  ASSERT_TRUE(menu->click("Quit Kavrel"));
  EXPECT_EQ(app.wait(kLimit), 0) << app.err();
  expect_no_sanitizer_report(app.err());
}

TEST(WindowApp, ADataFolderThatCannotBeCreated) {
  if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under Xvfb)";
  TempDir dir;
  const auto home = dir.write_file("not-a-folder", "x");  // HOME is a plain file
  Subprocess app = start_app(child_env(home));
  // Without log files the start goes on (one warning names the folder) until the database,
  // which needs the folder, stops it.
  EXPECT_EQ(app.wait(kLimit), 101) << app.err();
  EXPECT_TRUE(contains(app.err(), "Log files unavailable, logging to standard error only path=" +
                                      data_dir_of(home).string() + " error=Not a directory\n"))
      << app.err();
  EXPECT_TRUE(contains(app.err(), "failed to initialize SQLite database: ")) << app.err();
  expect_no_sanitizer_report(app.err());
}

TEST(WindowApp, ADatabaseThatIsNotADatabase) {
  if (!have_display()) GTEST_SKIP() << "no X display (scripts/test runs this under Xvfb)";
  TempDir home;
  const auto data = data_dir_of(home.path());
  std::filesystem::create_directories(data);
  { std::ofstream(data / "kavrel.db") << std::string(4096, 'x'); }
  Subprocess app = start_app(child_env(home.path()));
  EXPECT_EQ(app.wait(kLimit), 101) << app.err();
  EXPECT_TRUE(contains(app.err(), "failed to initialize SQLite database: file is not a database\n"))
      << app.err();
  expect_no_sanitizer_report(app.err());
  // The start was logged before the database was opened; the file is left as it was.
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(data / "logs"))
    log += read_file(e.path());
  EXPECT_TRUE(contains(log, "Kavrel starting up, app_data=" + data.string())) << log;
  EXPECT_EQ(read_file(data / "kavrel.db"), std::string(4096, 'x'));
}

TEST(WindowApp, NoDisplayToOpen) {
  TempDir home;
  Subprocess app = start_app(child_env(home.path(), /*with_display=*/false));
  EXPECT_EQ(app.wait(kLimit), 101) << app.err();
  EXPECT_TRUE(contains(app.err(),
                       "error while running the application: failed to initialize GTK: cannot "
                       "open display\n"))
      << app.err();
  // Nothing was created before the window system was there.
  EXPECT_FALSE(std::filesystem::exists(data_dir_of(home.path())));
}

}  // namespace
}  // namespace kavrel::test
