// The desktop shell: one window per label hosting the web front end, a tray icon with its
// menu, command calls from the page and events back to it, shared state by type, and the
// page facilities (a key-value store, notifications, an opener for links).
//
// The back end sees only the abstract `App` and `Window`; `build_gtk_shell` gives the real
// one (GTK 3 + WebKitGTK 4.1 + AppIndicator), tests/support/doubles/platform/fake_shell.h
// a scripted one for tests.
//
//   platform::ShellBuilder builder;
//   builder.facility(platform::Facility::Store)
//       .manage(std::make_shared<ScanState>())
//       .setup([](platform::App& app) -> platform::ShellStatus { ... })
//       .on_window_event(handle_window_event)
//       .on_command(dispatch_command);
//   auto shell = platform::build_gtk_shell(builder.take(), build_app_context());
//   int code = (*shell)->run().value_or(101);
//
// Threads: every handler (setup, window, menu, tray, command) runs on the thread of the event
// loop. `CommandReply` and `App::emit`/`App::exit` may be used from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "json/json.h"

namespace kavrel::platform {

using ShellStatus = std::expected<void, std::string>;

// ---- Shared state ----------------------------------------------------------------------------

// One value per type, handed to every handler through App::state(). Thread-safe.
class StateRegistry {
 public:
  // Registers `value` unless a value of that type is already there (the first one stays);
  // returns whether it was registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value of that type, or nullptr when none was registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  template <class T>
  bool has() const {
    return try_get<T>() != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// ---- Menus and the tray ----------------------------------------------------------------------

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  // e.g. "CmdOrCtrl+O" (Ctrl on Linux); empty for none. See gtk_accelerator in shell_ipc.h.
  std::string accelerator;
};
struct MenuSeparator {};
using MenuEntry = std::variant<MenuItem, MenuSeparator>;

struct Menu {
  std::vector<MenuEntry> entries;  // in display order
};

struct MenuEvent {
  std::string id;  // the chosen item's id
};

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

class App;
using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;
using TrayEventHandler = std::function<void(App&, const TrayEvent&)>;

struct TrayIcon {
  std::string id;
  RgbaImage icon;
  // A monochrome glyph whose colour the desktop may choose (its shape is in the alpha channel).
  bool icon_as_template = false;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = true;
  MenuEventHandler on_menu_event;
  TrayEventHandler on_tray_event;
};

// ---- Windows ---------------------------------------------------------------------------------

class WindowEvent {
 public:
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // For a close request: keep the window (it is neither closed nor destroyed).
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  virtual ShellStatus show() = 0;
  virtual ShellStatus hide() = 0;
  // Raises the window and gives it the keyboard focus.
  virtual ShellStatus set_focus() = 0;
  virtual bool is_visible() const = 0;
};

using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

// ---- Command calls from the page -------------------------------------------------------------

struct CommandCall {
  std::string name;
  json::Json args;        // the arguments, already parsed
  std::string args_text;  // the same arguments as the page sent them (for positioned errors)
  std::string window_label;
};

// The answer to one command call: a JSON value or an error text. Copies share one answer;
// the first resolve/reject wins and later ones are ignored. Any thread may answer. When the
// last copy goes away unanswered, the page gets the error "command ended without a reply".
class CommandReply {
 public:
  // Receives the one answer: ok with JSON text, or !ok with the error text.
  using Sink = std::function<void(bool ok, std::string text)>;
  explicit CommandReply(Sink sink);

  void resolve_json(std::string json_text);
  void resolve(const json::Json& value) { resolve_json(json::to_compact(value)); }
  void resolve(const json::OrderedJson& value) { resolve_json(json::to_compact(value)); }
  void reject(std::string message);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using CommandHandler = std::function<void(App&, CommandCall, CommandReply)>;

// ---- The application handle ------------------------------------------------------------------

class App {
 public:
  virtual ~App() = default;

  virtual StateRegistry& state() = 0;
  // The window with that label, or nullptr.
  virtual Window* get_window(std::string_view label) = 0;
  // Sends an event to every page of the application. `payload_json` is one JSON value as text.
  // Event names are letters, digits and "-", "/", ":", "_".
  virtual ShellStatus emit(std::string_view event, std::string_view payload_json) = 0;
  // Asks the event loop to end; the shell's run() then returns `code`.
  virtual ShellStatus exit(int code) = 0;
  // What the shell does itself after its loop ends (pending store writes, temporary files);
  // for a process that must end without going back through the loop.
  virtual void cleanup_before_exit() = 0;
  // Ends the process at once with `code` (the real shell never returns from it).
  virtual void end_process(int code) = 0;
  // Builds the tray icon; fails when the desktop library can't build the menu or the icon.
  virtual ShellStatus add_tray_icon(TrayIcon tray) = 0;
  // <home>/Library/Application Support/<identifier>: HOME when it is set and not empty,
  // else the account's home folder. Error: "failed to resolve app data dir".
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
};

// Validates an event name (see App::emit).
bool valid_event_name(std::string_view event);

// ---- The application context: fixed configuration and embedded pages ------------------------

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // relative to the application's own pages, e.g. "index.html"
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool create = true;  // created when the loop starts (after the start-up step)
};

// One embedded file. `bytes` is what the program holds: the file itself, or with `brotli`
// its Brotli (RFC 7932) compressed form, decoded on each request (asset_body).
struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view mime;  // "text/html"
  std::string_view bytes;
  bool brotli = false;
  std::size_t plain_size = 0;  // the decoded size, when `brotli`
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the data folder's name
  std::vector<WindowConfig> windows;
  std::string content_security_policy;  // sent with every HTML page
  std::vector<Asset> assets;
  // Page console messages go to standard output (used by the start-up check page).
  bool console_to_stdout = false;
  // WebKit automation (WebKitWebDriver drives the window). Only end-to-end tests turn it on,
  // through the environment (automation_requested); a normal run never allows it.
  bool automation = false;
};

// The environment variable that lets WebKitWebDriver drive the window: "1" turns automation
// on; anything else, or nothing, leaves it off.
inline constexpr std::string_view kAutomationVariable = "KAVREL_WEBDRIVER";
bool automation_requested();

// The scheme the application's own pages come from: kavrel://localhost/<path>. Only pages of
// this scheme may call commands or receive events.
inline constexpr std::string_view kPageScheme = "kavrel";
inline constexpr std::string_view kPageOrigin = "kavrel://localhost";

// The asset for a request path (query and fragment already stripped): the path itself, then
// path + ".html", then path + "/index.html", else "/index.html" (client-side routes all load
// the start page). nullptr only when there is no "/index.html" either.
const Asset* resolve_asset(const AppContext& context, std::string_view path);

// What a request for the asset gets: its bytes, decoded when they are compressed. Errors:
// "corrupt compressed asset <path>", "compressed asset <path> has the wrong size".
std::expected<std::string, std::string> asset_body(const Asset& asset);

// Decodes a whole Brotli stream (RFC 7932). `size_hint` is the expected size, 0 when unknown.
// Error: "corrupt Brotli data" (also for a stream that ends early or has bytes after its end).
std::expected<std::string, std::string> brotli_decode(std::string_view compressed,
                                                      std::size_t size_hint = 0);

// The content type a page file is served with, by its name's extension ("text/html" for
// ".html", "text/javascript" for ".js"...); "application/octet-stream" for any other.
std::string_view mime_type_for(std::string_view path);

// ---- Building and running --------------------------------------------------------------------

enum class Facility { Store, Notification, Opener, Clipboard, Downloads };

using SetupHandler = std::function<ShellStatus(App&)>;

struct ShellConfig {
  std::vector<Facility> facilities;  // in the order added
  std::shared_ptr<StateRegistry> state = std::make_shared<StateRegistry>();
  SetupHandler setup;
  WindowEventHandler on_window_event;
  CommandHandler on_command;

  bool has(Facility f) const;
};

class ShellBuilder {
 public:
  ShellBuilder& facility(Facility f);
  template <class T>
  ShellBuilder& manage(std::shared_ptr<T> value) {
    config_.state->manage(std::move(value));
    return *this;
  }
  ShellBuilder& setup(SetupHandler handler);
  ShellBuilder& on_window_event(WindowEventHandler handler);
  ShellBuilder& on_command(CommandHandler handler);

  const ShellConfig& config() const { return config_; }
  ShellConfig take() { return std::move(config_); }

 private:
  ShellConfig config_;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the event loop on the calling thread (the process's main thread) until App::exit.
  // The start-up step runs first, inside the loop; the configured windows are created after
  // it. Returns the exit code, or the start-up step's error.
  virtual std::expected<int, std::string> run() = 0;
};

// The GTK shell. Call on the main thread. Fails when there is no display to open.
std::expected<std::unique_ptr<Shell>, std::string> build_gtk_shell(ShellConfig config,
                                                                   AppContext context);

}  // namespace kavrel::platform
