// The tray menu, tray clicks and window closing, on the fake shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tray.h"
#include "logging/capture.h"
#include "platform/fake_shell.h"

namespace kavrel::app {
namespace {

using platform::ButtonState;
using platform::FakeShell;
using platform::MouseButton;
using platform::TrayEvent;
using Journal = std::vector<std::string>;

// A shell with the main window and the tray icon as the start-up step builds it.
struct Desktop {
  // The journal is cleared as the last step, so a test sees what its own actions cause and not the
  // entries of the set-up. The check is an EXPECT because gtest's fatal assertions cannot be used
  // in a constructor.
  Desktop() {
    platform::ShellConfig config;
    // Must be set before the config is moved into the shell on the next line.
    config.on_window_event = handle_window_event;
    shell = std::make_unique<FakeShell>(std::move(config));
    shell->add_window("main");
    EXPECT_TRUE(shell->add_tray_icon(tray_icon()));
    shell->clear_journal();
  }
  std::unique_ptr<FakeShell> shell;
};

TEST(TrayMenu, ItemsOpenTheirPageInTheMainWindow) {
  // The payload is JSON text, so the quotes belong to it: the path /insights is emitted with its
  // quotes around it.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"open", "\"/\""},
      {"insights", "\"/insights\""},
      {"listings", "\"/listings\""},
      {"screenshots", "\"/screenshots\""},
      {"settings", "\"/settings\""},
  };
  for (const auto& [id, payload] : routes) {
    Desktop d;
    d.shell->click_menu(id);
    EXPECT_EQ(d.shell->journal(),
              (Journal{"show main", "focus main", "emit tray-navigate " + payload}))
        << id;
    EXPECT_FALSE(d.shell->exit_code());
  }
}

TEST(TrayMenu, ScreenshotsWhileTheWindowIsHidden) {
  Desktop d;
  // A prevented close answers false. The window now exists but is hidden, which is the state this
  // test starts from.
  ASSERT_FALSE(d.shell->request_close("main"));
  auto* main = static_cast<platform::FakeWindow*>(d.shell->get_window("main"));
  ASSERT_FALSE(main->is_visible());
  d.shell->clear_journal();

  d.shell->click_menu("screenshots");
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(main->focused());
  EXPECT_EQ(d.shell->journal(),
            (Journal{"show main", "focus main", "emit tray-navigate \"/screenshots\""}));
}

TEST(TrayMenu, QuitEndsWithStatusZeroEvenWhileHidden) {
  Desktop d;
  ASSERT_FALSE(d.shell->request_close("main"));
  d.shell->clear_journal();
  d.shell->click_menu("quit");
  // A single entry: quitting neither shows nor focuses the window first.
  EXPECT_EQ(d.shell->journal(), Journal{"exit 0"});
  EXPECT_EQ(d.shell->exit_code(), 0);
}

TEST(TrayMenu, QuitThatCannotReachTheLoopEndsTheProcessItself) {
  Desktop d;
  d.shell->fail_exit("event loop closed");
  // The guard has to exist before the click to catch the line it logs.
  logging::CaptureGuard logs;
  d.shell->click_menu("quit");
  // Cleanup has to come before the process is ended, because nothing can run after that. The
  // status stays 0 although the exit request failed.
  EXPECT_EQ(d.shell->journal(), (Journal{"exit 0 failed", "cleanup", "end_process 0"}));
  auto logged = logs.find("failed to exit: event loop closed");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, logging::Level::Error);
  EXPECT_EQ(logged->target, "kavrel::app");
}

TEST(TrayMenu, UnknownIdsChangeNothing) {
  Desktop d;
  // Ids match exactly: "Open" differs from the real id by case, "quit " by a trailing space. The
  // clicks share one shell, so a reaction to any of them would show in the journal.
  for (const char* id : {"", "Open", "quit ", "help", "separator"}) d.shell->click_menu(id);
  EXPECT_TRUE(d.shell->journal().empty());
  EXPECT_FALSE(d.shell->exit_code());
}

TEST(TrayMenu, WithoutMainWindowNothingButQuitActs) {
  FakeShell shell;
  // A window under another label shows that the handlers look for "main" and do not settle for
  // whatever window there is.
  shell.add_window("other");
  ASSERT_TRUE(shell.add_tray_icon(tray_icon()));
  shell.clear_journal();
  shell.click_menu("insights");
  // A default event counts as a left release, so it is the missing window that stops it here.
  shell.tray_event(TrayEvent{});
  EXPECT_TRUE(shell.journal().empty());
  shell.click_menu("quit");
  EXPECT_EQ(shell.journal(), Journal{"exit 0"});
}

TEST(TrayMenu, FailuresOfTheWindowAndTheEventAreIgnored) {
  Desktop d;
  static_cast<platform::FakeWindow*>(d.shell->get_window("main"))->fail_operations(true);
  d.shell->fail_emit("page gone");
  logging::CaptureGuard logs;
  d.shell->click_menu("listings");
  // A failed step does not hold up the next: show, focus and emit are still tried in this order.
  EXPECT_EQ(d.shell->journal(),
            (Journal{"show main failed", "focus main failed", "emit tray-navigate failed"}));
  EXPECT_TRUE(logs.events().empty());
}

TEST(TrayClick, OnlyALeftReleaseShowsAndFocuses) {
  struct Case {
    TrayEvent event;
    bool acts;
  };
  using K = TrayEvent::Kind;
  // The first row is the one that acts. The others differ from it in kind, button or state, so a
  // handler that skipped one of these checks would fail a row.
  const std::vector<Case> cases = {
      {{K::Click, MouseButton::Left, ButtonState::Up}, true},
      {{K::Click, MouseButton::Left, ButtonState::Down}, false},
      {{K::Click, MouseButton::Right, ButtonState::Up}, false},
      {{K::Click, MouseButton::Right, ButtonState::Down}, false},
      {{K::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{K::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{K::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{K::Move, MouseButton::Left, ButtonState::Up}, false},
      {{K::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Desktop d;
    // The window starts hidden, otherwise a click that wrongly showed it could not be told from
    // one that did nothing.
    ASSERT_FALSE(d.shell->request_close("main"));
    d.shell->clear_journal();
    d.shell->tray_event(cases[i].event);
    const auto* main = d.shell->get_window("main");
    if (cases[i].acts) {
      EXPECT_EQ(d.shell->journal(), (Journal{"show main", "focus main"})) << i;
      EXPECT_TRUE(main->is_visible()) << i;
    } else {
      EXPECT_TRUE(d.shell->journal().empty()) << i;
      EXPECT_FALSE(main->is_visible()) << i;
    }
    // No page change on a click: no event.
    EXPECT_TRUE(d.shell->events().empty()) << i;
  }
}

TEST(WindowClose, HidesAndKeepsTheWindow) {
  Desktop d;
  EXPECT_FALSE(d.shell->request_close("main"));  // prevented
  EXPECT_EQ(d.shell->journal(), Journal{"hide main"});
  platform::Window* main = d.shell->get_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->is_visible());
  EXPECT_FALSE(d.shell->exit_code());

  // A left click brings it back; the page is not told to change.
  d.shell->tray_event(TrayEvent{});
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(d.shell->events().empty());

  // Closing again while hidden: still prevented, still there.
  EXPECT_FALSE(d.shell->request_close("main"));
  EXPECT_NE(d.shell->get_window("main"), nullptr);
}

TEST(WindowClose, AHideThatFailsStillKeepsTheWindow) {
  Desktop d;
  // The hide will fail here. Preventing the close must not depend on its success, or the window
  // would be lost.
  static_cast<platform::FakeWindow*>(d.shell->get_window("main"))->fail_operations(true);
  EXPECT_FALSE(d.shell->request_close("main"));
  EXPECT_NE(d.shell->get_window("main"), nullptr);
}

TEST(WindowClose, OtherWindowEventsAreIgnored) {
  Desktop d;
  platform::Window& main = *d.shell->get_window("main");
  using K = platform::WindowEvent::Kind;
  // The handler is called directly, so the event can be asked afterwards whether its close was
  // prevented.
  for (K kind : {K::Focused, K::Unfocused, K::Destroyed}) {
    platform::WindowEvent event(kind);
    handle_window_event(main, event);
    EXPECT_FALSE(event.close_prevented());
  }
  EXPECT_TRUE(d.shell->journal().empty());
}

}  // namespace
}  // namespace kavrel::app
