// The shell over GTK 3 and WebKitGTK 4.1: one GtkWindow with a WebKitWebView per configured
// window, pages served from the kavrel:// scheme out of the executable, command calls through a
// script message handler, replies and events by evaluating a script in the page, the tray
// icon through AppIndicator, notifications through libnotify, links through GIO.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "logging/log.h"
#include "platform/shell.h"
#include "platform/shell_facilities.h"
#include "platform/shell_ipc.h"
#include "platform/system.h"

namespace kavrel::platform {

namespace {

constexpr std::string_view kTarget = "kavrel::platform";
// The tray menu's first item where the tray reports no clicks (see Core::add_tray_icon).
constexpr const char* kShowWindowItem = "Show Window";
// The web process's memory policy (see app_web_context): past a third of 1 GB it gives back
// caches and garbage, past half critical memory too; checked every 30 seconds (the default).
// An idle window stays well below the first line, so nothing is released over and over.
constexpr guint kWebMemoryLimitMb = 1024;

WebKitWebContext* app_web_context();

// Runs `fn` on the thread of the default main context: now when that is the calling thread,
// else as soon as the loop gets to it.
void on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        try {
          (*f)();
        } catch (const std::exception& e) {
          LOG_ERROR(kTarget, "A shell task failed", logging::field("error", e.what()));
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string gerror_text(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
  if (error != nullptr) g_error_free(error);
  return text;
}

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

  bool permission_granted() override { return ready(); }

  ShellStatus show(std::string_view title, std::string_view body, std::string_view icon) override {
    if (!ready()) return std::unexpected(std::string("notifications are not available"));
    const std::string t(title), b(body);
    // Only names from the icon theme: a page must not point the desktop at arbitrary files.
    const std::string i =
        icon.find_first_of("/:") == std::string_view::npos ? std::string(icon) : std::string();
    NotifyNotification* n = notify_notification_new(t.c_str(), b.empty() ? nullptr : b.c_str(),
                                                    i.empty() ? nullptr : i.c_str());
    GError* error = nullptr;
    const gboolean shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!shown) return std::unexpected("failed to show notification: " + gerror_text(error));
    return {};
  }

 private:
  bool ready() {
    if (!tried_) {
      tried_ = true;
      ok_ = notify_is_initted() || notify_init(app_name_.c_str());
    }
    return ok_;
  }
  std::string app_name_;
  bool tried_ = false;
  bool ok_ = false;
};

class GioOpener final : public UrlOpener {
 public:
  ShellStatus open(std::string_view url) override {
    const std::string u(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) {
      return std::unexpected("failed to open " + u + ": " + gerror_text(error));
    }
    return {};
  }
};

class GtkTextClipboard final : public Clipboard {
 public:
  ShellStatus write_text(std::string_view text) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return std::unexpected(std::string("the clipboard is not available"));
    const std::string t(text);
    gtk_clipboard_set_text(clipboard, t.c_str(), static_cast<gint>(t.size()));
    // Kept by the desktop's clipboard manager (where there is one) after the window goes.
    gtk_clipboard_store(clipboard);
    return {};
  }
};

class Core;

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(Core* core, WindowConfig config) : core_(core), config_(std::move(config)) {}

  std::string_view label() const override { return config_.label; }

  ShellStatus show() override {
    if (widget_ == nullptr) return std::unexpected(std::string("the window is gone"));
    gtk_widget_show(widget_);
    return {};
  }

  ShellStatus hide() override {
    if (widget_ == nullptr) return std::unexpected(std::string("the window is gone"));
    gtk_widget_hide(widget_);
    return {};
  }

  ShellStatus set_focus() override {
    if (widget_ == nullptr) return std::unexpected(std::string("the window is gone"));
    gtk_window_present_with_time(GTK_WINDOW(widget_), GDK_CURRENT_TIME);
    if (view_ != nullptr) gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  }

  bool is_visible() const override { return widget_ != nullptr && gtk_widget_get_visible(widget_); }

  // Builds the widgets and starts loading the page.
  void create(const std::string& page_script, bool console_to_stdout, bool automation);

  // Evaluates `script` when the window still shows one of the application's pages (and, for a
  // reply, still the same page load).
  void evaluate(const std::string& script, std::optional<std::uint64_t> generation = {}) {
    if (view_ == nullptr) return;
    if (generation && *generation != generation_) return;
    const char* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr || !is_app_page(uri)) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  std::uint64_t generation() const { return generation_; }
  WebKitWebView* view() const { return view_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  void restore_page(std::string_view reason);
  void drop_restore_notice();

  Core* core_;
  WindowConfig config_;
  GtkWidget* widget_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::uint64_t generation_ = 0;  // page loads committed so far
  // Tells the page reloaded after its process ended why it was reloaded; gone once it loaded.
  WebKitUserScript* restore_notice_ = nullptr;
  gint64 last_restore_us_ = 0;
  int quick_restores_ = 0;
};

struct TrayState {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkAccelGroup* accel = nullptr;
  TrayIcon icon;
};

class Core final : public App, public std::enable_shared_from_this<Core> {
 public:
  Core(ShellConfig config, AppContext context)
      : config_(std::move(config)),
        context_(std::move(context)),
        token_(random_token()),
        notifier_(context_.product_name.empty() ? "Kavrel" : context_.product_name),
        facilities_(config_.facilities,
                    Facilities::Backends{
                        &notifier_,
                        &opener_,
                        [this] { return app_data_dir(); },
                        [this](std::chrono::milliseconds delay) { schedule_autosave(delay); },
                        &clipboard_,
                        context_.product_name,
                        context_.version,
                        [] { return downloads_folder(); },
                    }) {}

  // ---- App ----
  StateRegistry& state() override { return *config_.state; }

  Window* get_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  ShellStatus emit(std::string_view event, std::string_view payload_json) override {
    if (auto ok = check_event(event, payload_json); !ok) return ok;
    std::string script = event_script(event, payload_json);
    std::weak_ptr<Core> weak = weak_from_this();
    on_main([weak, script = std::move(script)] {
      if (auto core = weak.lock()) {
        for (auto& [label, window] : core->windows_) window->evaluate(script);
      }
    });
    return {};
  }

  ShellStatus exit(int code) override {
    std::weak_ptr<Core> weak = weak_from_this();
    on_main([weak, code] {
      if (auto core = weak.lock()) core->quit(code);
    });
    return {};
  }

  void cleanup_before_exit() override {
    if (cleaned_up_.exchange(true)) return;
    facilities_.save_all();
    if (!icon_dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(icon_dir_, ignored);
    }
  }

  void end_process(int code) override {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  }

  ShellStatus add_tray_icon(TrayIcon tray) override;

  std::expected<std::filesystem::path, std::string> app_data_dir() override {
    return resolve_app_data_dir(context_.identifier);
  }

  // ---- The loop ----
  std::expected<int, std::string> run() {
    const std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
    for (int sig : signals) {
      g_unix_signal_add(
          sig,
          [](gpointer self) -> gboolean {
            LOG_DEBUG(kTarget, "Quitting on a termination signal");
            static_cast<Core*>(self)->quit(0);
            return G_SOURCE_CONTINUE;
          },
          this);
    }
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
          static_cast<Core*>(self)->start();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    running_ = true;
    gtk_main();
    running_ = false;
    cleanup_before_exit();
    if (setup_error_) return std::unexpected(*setup_error_);
    return exit_code_;
  }

  // ---- From the windows ----
  void handle_window_event(GtkWindowImpl& window, WindowEvent& event) {
    if (!config_.on_window_event) return;
    try {
      config_.on_window_event(window, event);
    } catch (const std::exception& e) {
      LOG_ERROR(kTarget, "The window-event handler failed", logging::field("error", e.what()));
    }
  }

  void window_destroyed(const std::string& label) {
    // The object may still be on the stack of its own signal: let it go once the loop is back.
    std::weak_ptr<Core> weak = weak_from_this();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* args = static_cast<std::pair<std::weak_ptr<Core>, std::string>*>(data);
          if (auto core = args->first.lock()) {
            core->windows_.erase(args->second);
            // The last window closed for good: nothing is left to show.
            if (core->windows_.empty() && core->running_) core->quit(0);
          }
          return G_SOURCE_REMOVE;
        },
        new std::pair<std::weak_ptr<Core>, std::string>(weak, label),
        [](gpointer data) {
          delete static_cast<std::pair<std::weak_ptr<Core>, std::string>*>(data);
        });
  }

  void handle_message(GtkWindowImpl& window, const std::string& text) {
    const char* uri = webkit_web_view_get_uri(window.view());
    if (uri == nullptr || !is_app_page(uri)) {
      LOG_WARN(kTarget, "Refused a command call from a page that is not the application's",
               logging::field("uri", uri == nullptr ? "" : uri));
      return;
    }
    auto message = parse_ipc_message(text, token_);
    if (!message) {
      LOG_WARN(kTarget, "Ignored a message from the page",
               logging::field("error", message.error()));
      return;
    }
    const std::uint64_t id = message->id;
    const std::uint64_t generation = window.generation();
    std::weak_ptr<Core> weak = weak_from_this();
    CommandReply reply(
        [weak, label = std::string(window.label()), id, generation](bool ok, std::string answer) {
          std::string script = reply_script(id, ok, answer);
          on_main([weak, label, generation, script = std::move(script)] {
            auto core = weak.lock();
            if (!core) return;
            if (auto* w = static_cast<GtkWindowImpl*>(core->get_window(label))) {
              w->evaluate(script, generation);
            }
          });
        });

    auto call = command_call(std::move(*message), std::string(window.label()));
    if (!call) {
      reply.reject(call.error());
      return;
    }
    dispatch_command(*this, facilities_, config_.on_command, std::move(*call), std::move(reply));
  }

  const AppContext& context() const { return context_; }

  // The JavaScript engine behind message values is torn down whenever its last value goes;
  // holding its context keeps one engine for the life of the shell instead of one per message.
  void keep_script_context(JSCValue* value) {
    if (script_context_ == nullptr) {
      script_context_ = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
    }
  }

  void quit(int code) {
    exit_code_ = code;
    if (running_ && gtk_main_level() > 0) gtk_main_quit();
  }

 private:
  // Inside the loop: the start-up step, then the windows.
  void start() {
    if (config_.setup) {
      ShellStatus done = std::unexpected(std::string("start-up step failed"));
      try {
        done = config_.setup(*this);
      } catch (const std::exception& e) {
        done = std::unexpected(std::string(e.what()));
      }
      if (!done) {
        setup_error_ = done.error();
        quit(101);
        return;
      }
    }
    start_windows();
  }

  void start_windows() {
    if (windows_started_) return;
    windows_started_ = true;
    const std::string script = page_script(token_, config_.facilities);
    for (const WindowConfig& wc : context_.windows) {
      if (!wc.create) continue;
      auto window = std::make_unique<GtkWindowImpl>(this, wc);
      GtkWindowImpl& w = *window;
      windows_.emplace(wc.label, std::move(window));
      w.create(script, context_.console_to_stdout, context_.automation);
    }
  }

 public:
  // Hands an http(s) address the page navigated to over to the default browser.
  void open_externally(const std::string& uri) {
    if (auto opened = opener_.open(uri); !opened) {
      LOG_WARN(kTarget, "Failed to open a link", logging::field("error", opened.error()));
    }
  }

  // The view WebKitWebDriver drives: the main window's (created on demand when the driver asks
  // before the loop has made it).
  WebKitWebView* automation_view() {
    if (windows_.empty()) start_windows();
    auto it = windows_.find("main");
    GtkWindowImpl* window = it != windows_.end() ? it->second.get()
                            : windows_.empty()   ? nullptr
                                                 : windows_.begin()->second.get();
    return window != nullptr ? window->view() : nullptr;
  }

 private:
  void schedule_autosave(std::chrono::milliseconds delay) {
    if (autosave_pending_) return;
    autosave_pending_ = true;
    g_timeout_add(
        static_cast<guint>(delay.count()),
        [](gpointer self) -> gboolean {
          auto* core = static_cast<Core*>(self);
          core->autosave_pending_ = false;
          core->facilities_.save_pending();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static void on_menu_item(GtkMenuItem* item, gpointer self) {
    auto* core = static_cast<Core*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kavrel-id"));
    if (id == nullptr || !core->tray_ || !core->tray_->icon.on_menu_event) return;
    try {
      core->tray_->icon.on_menu_event(*core, MenuEvent{id});
    } catch (const std::exception& e) {
      LOG_ERROR(kTarget, "The menu-event handler failed", logging::field("error", e.what()));
    }
  }

  // The item that stands in for a click on the icon (see add_tray_icon): the tray-event
  // handler sees what a primary click reports, on release of the button.
  static void on_show_window_item(GtkMenuItem*, gpointer self) {
    auto* core = static_cast<Core*>(self);
    if (!core->tray_ || !core->tray_->icon.on_tray_event) return;
    try {
      core->tray_->icon.on_tray_event(
          *core, TrayEvent{TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up});
    } catch (const std::exception& e) {
      LOG_ERROR(kTarget, "The tray-event handler failed", logging::field("error", e.what()));
    }
  }

  ShellConfig config_;
  AppContext context_;
  std::string token_;
  LibnotifyNotifier notifier_;
  GioOpener opener_;
  GtkTextClipboard clipboard_;
  Facilities facilities_;
  std::map<std::string, std::unique_ptr<GtkWindowImpl>> windows_;
  std::optional<TrayState> tray_;
  std::filesystem::path icon_dir_;
  std::optional<std::string> setup_error_;
  JSCContext* script_context_ = nullptr;  // never released (see keep_script_context)
  int exit_code_ = 0;
  bool running_ = false;
  bool autosave_pending_ = false;
  bool windows_started_ = false;
  std::atomic<bool> cleaned_up_{false};
};

// ---- Windows ---------------------------------------------------------------------------------

void GtkWindowImpl::create(const std::string& page_script, bool console_to_stdout,
                           bool automation) {
  content_ = webkit_user_content_manager_new();
  // The bridge only goes into the top frame of the application's own pages.
  const std::string allow = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  const std::string signal = "script-message-received::" + std::string(kMessageHandlerName);
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(
      content_, std::string(kMessageHandlerName).c_str());

  // A view that WebKitWebDriver may drive must be made as one: the property can't change later.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_web_context(), "user-content-manager",
                   content_, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  g_object_set(settings, "enable-write-console-messages-to-stdout",
               console_to_stdout ? TRUE : FALSE, "javascript-can-open-windows-automatically", FALSE,
               nullptr);
  // Without a GPU, WebKit's compositing runs on Mesa's software GL: every layer is a texture in
  // the web process's memory and each frame is put together on the CPU. Painting the page
  // straight into the window there takes about half the web process's memory and starts
  // sooner. With a GPU, WebKit's default (composited) stays.
  static const bool software_only = [] {
    const bool none = gpu_drawing_unavailable();
    if (none) LOG_INFO(kTarget, "No GPU to draw with: pages are painted without compositing");
    return none;
  }();
  if (software_only) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Painted that way, backdrop filters are not drawn: the page's stylesheet gives translucent
    // bars a solid ground when it sees this mark.
    WebKitUserScript* mark =
        webkit_user_script_new("document.documentElement.dataset.painting = 'software';",
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_, mark);
    webkit_user_script_unref(mark);
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget_);
  gtk_window_set_title(window, config_.title.c_str());
  gtk_window_set_default_size(window, config_.width, config_.height);
  if (config_.min_width > 0 || config_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config_.min_width;
    hints.min_height = config_.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, config_.resizable ? TRUE : FALSE);
  if (config_.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(view_));
  g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(widget_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(widget_, "focus-out-event", G_CALLBACK(on_focus_out), this);

  const std::string url = window_start_uri(config_.url);
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (config_.visible) {
    gtk_widget_show(widget_);
    if (config_.focus) gtk_window_present(window);
  }
  LOG_DEBUG(kTarget, "Window created", logging::field("label", config_.label),
            logging::field("url", url));
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  w->core_->handle_window_event(*w, event);
  return event.close_prevented() ? TRUE : FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  WindowEvent event(WindowEvent::Kind::Destroyed);
  w->core_->handle_window_event(*w, event);
  w->drop_restore_notice();
  w->widget_ = nullptr;
  w->view_ = nullptr;
  w->core_->window_destroyed(w->config_.label);
}

gboolean GtkWindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  WindowEvent event(WindowEvent::Kind::Focused);
  w->core_->handle_window_event(*w, event);
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  WindowEvent event(WindowEvent::Kind::Unfocused);
  w->core_->handle_window_event(*w, event);
  return FALSE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  // Replies to calls of an earlier page load must not reach the new page.
  if (event == WEBKIT_LOAD_COMMITTED) ++w->generation_;
  if (event == WEBKIT_LOAD_FINISHED) {
    LOG_DEBUG(kTarget, "Page loaded", logging::field("label", w->config_.label));
    w->drop_restore_notice();
  }
}

// The page's process can end under the window (a crash in a graphics driver, the memory
// limit): WebKit then keeps the last frame on screen and answers nothing. The window reloads
// its route instead and the page tells the user; a page that keeps dying at once is left be.
void GtkWindowImpl::on_web_process_terminated(WebKitWebView*,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  const std::string_view why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory-limit"
                                                                                    : "terminated";
  const char* uri = w->view_ != nullptr ? webkit_web_view_get_uri(w->view_) : nullptr;
  LOG_ERROR(kTarget, "The window's page process ended", logging::field("label", w->config_.label),
            logging::field("reason", why), logging::field("uri", uri != nullptr ? uri : ""));
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for: nothing to mend
  w->restore_page(why);
}

void GtkWindowImpl::restore_page(std::string_view reason) {
  if (view_ == nullptr) return;
  constexpr gint64 kQuickUs = 10 * G_USEC_PER_SEC;
  constexpr int kMaxQuickRestores = 3;
  const gint64 now = g_get_monotonic_time();
  quick_restores_ =
      last_restore_us_ != 0 && now - last_restore_us_ < kQuickUs ? quick_restores_ + 1 : 0;
  last_restore_us_ = now;
  if (quick_restores_ >= kMaxQuickRestores) {
    LOG_ERROR(kTarget, "The window's page keeps ending; not reloading it again",
              logging::field("label", config_.label));
    return;
  }
  drop_restore_notice();
  // The reason is one of our own words above, never page text.
  const std::string script = "window.__KAVREL_PAGE_RESTORED__ = \"" + std::string(reason) + "\";";
  const std::string allow = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  restore_notice_ =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, restore_notice_);
  const char* uri = webkit_web_view_get_uri(view_);
  const std::string target =
      uri != nullptr && is_app_page(uri) ? std::string(uri) : window_start_uri(config_.url);
  LOG_INFO(kTarget, "Reloading the window's page", logging::field("label", config_.label),
           logging::field("uri", target));
  webkit_web_view_load_uri(view_, target.c_str());
}

void GtkWindowImpl::drop_restore_notice() {
  if (restore_notice_ == nullptr) return;
  if (content_ != nullptr) webkit_user_content_manager_remove_script(content_, restore_notice_);
  webkit_user_script_unref(restore_notice_);
  restore_notice_ = nullptr;
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's own choice (show, or download what it can't show)
  }
  auto* w = static_cast<GtkWindowImpl*>(self);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri_text = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string uri = uri_text != nullptr ? uri_text : "";
  // Only a link the user clicked may open the browser (a script's own navigation may not).
  const bool clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) != FALSE;
  const Navigation verdict = navigation_for(uri, clicked);
  if (verdict == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The window has no second view: a new window of our own pages is refused.
  webkit_policy_decision_ignore(decision);
  if (verdict == Navigation::OpenExternally) {
    w->core_->open_externally(uri);
  } else if (verdict == Navigation::Refuse) {
    LOG_WARN(kTarget, "Refused a navigation away from the application's pages",
             logging::field("scheme", uri.substr(0, std::min<std::size_t>(uri.find(':'), 16))));
  }
  return TRUE;
}

void GtkWindowImpl::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) {
    LOG_WARN(kTarget, "Ignored a message from the page", logging::field("error", "not a text"));
    return;
  }
  w->core_->keep_script_context(value);
  char* text = jsc_value_to_string(value);
  const std::string message = text != nullptr ? text : "";
  g_free(text);
  try {
    w->core_->handle_message(*w, message);
  } catch (const std::exception& e) {
    LOG_ERROR(kTarget, "A command call failed", logging::field("error", e.what()));
  }
}

// ---- Tray ------------------------------------------------------------------------------------

ShellStatus Core::add_tray_icon(TrayIcon tray) {
  if (tray_) return std::unexpected(std::string("a tray icon already exists"));
  const RgbaImage& icon = tray.icon;
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return std::unexpected(std::string("invalid tray icon image"));
  }

  // The menu first: an unusable accelerator fails before anything shows.
  GtkWidget* menu = gtk_menu_new();
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  g_object_ref_sink(menu);
  const auto fail = [&](std::string error) -> ShellStatus {
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    g_object_unref(accel);
    return std::unexpected(std::move(error));
  };
  // AppIndicator (StatusNotifierItem) reports no click on the icon to the program: the
  // tray host opens the menu on a primary click. The click's one use, bringing the window
  // back, is therefore the menu's first item, and a middle click (the indicator's secondary
  // activation, where the host supports it) activates that item directly.
  GtkWidget* show_window = nullptr;
  if (tray.on_tray_event) {
    show_window = gtk_menu_item_new_with_label(kShowWindowItem);
    g_signal_connect(show_window, "activate", G_CALLBACK(on_show_window_item), this);
    gtk_widget_show(show_window);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), show_window);
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_widget_show(separator);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
  }
  for (const MenuEntry& entry : tray.menu.entries) {
    if (std::holds_alternative<MenuSeparator>(entry)) {
      GtkWidget* separator = gtk_separator_menu_item_new();
      gtk_widget_show(separator);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
      continue;
    }
    const MenuItem& item = std::get<MenuItem>(entry);
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    g_object_set_data_full(G_OBJECT(widget), "kavrel-id", g_strdup(item.id.c_str()), g_free);
    if (!item.accelerator.empty()) {
      auto accelerator = gtk_accelerator(item.accelerator);
      if (!accelerator) {
        g_object_ref_sink(widget);
        g_object_unref(widget);
        return fail(accelerator.error());
      }
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(accelerator->c_str(), &key, &modifiers);
      if (key == 0) {
        g_object_ref_sink(widget);
        g_object_unref(widget);
        return fail("invalid accelerator " + item.accelerator);
      }
      gtk_widget_add_accelerator(widget, "activate", accel, key, modifiers, GTK_ACCEL_VISIBLE);
    }
    g_signal_connect(widget, "activate", G_CALLBACK(on_menu_item), this);
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }

  // AppIndicator takes icons by name from a folder: the image goes into a private one.
  if (icon_dir_.empty()) {
    const char* runtime = g_get_user_runtime_dir();
    std::string pattern =
        std::string(runtime != nullptr ? runtime : g_get_tmp_dir()) + "/kavrel-tray-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      pattern = std::string(g_get_tmp_dir()) + "/kavrel-tray-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) {
        return fail("failed to create a folder for the tray icon: " +
                    std::system_category().message(errno));
      }
    }
    std::error_code ignored;
    icon_dir_ = std::filesystem::canonical(pattern, ignored);
    if (icon_dir_.empty()) icon_dir_ = pattern;
    // AppIndicator's stand-in status icon (used when no tray host is on the session bus)
    // looks for its icon folder in the default icon theme's search path and reads past the
    // end of that list when the folder is missing from it.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_dir_.c_str());
  }
  const std::string icon_name = "kavrel-tray";
  const std::string icon_path = (icon_dir_ / (icon_name + ".png")).string();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, icon_path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return fail("failed to write the tray icon: " + gerror_text(error));

  const std::string id = tray.id.empty() ? context_.identifier : tray.id;
  AppIndicator* indicator = app_indicator_new_with_path(
      id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
  if (indicator == nullptr) return fail("failed to create the tray icon");
  // AppIndicator has no tooltip; its title is what hosts show in its place.
  app_indicator_set_title(indicator, tray.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  if (show_window != nullptr) app_indicator_set_secondary_activate_target(indicator, show_window);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  std::size_t items = tray.menu.entries.size();
  tray_ = TrayState{indicator, menu, accel, std::move(tray)};
  LOG_DEBUG(kTarget, "Tray icon ready", logging::field("entries", items));
  return {};
}

// ---- Shell -----------------------------------------------------------------------------------

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto* core = static_cast<const Core*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = page_request_path(uri != nullptr ? uri : "");
  const Asset* asset = path ? resolve_asset(core->context(), *path) : nullptr;
  if (asset == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (!asset->brotli) {
    // The bytes are part of the executable: no copy.
    length = static_cast<gint64>(asset->bytes.size());
    stream = g_memory_input_stream_new_from_data(asset->bytes.data(), length, nullptr);
  } else {
    auto body = asset_body(*asset);
    if (!body) {
      LOG_ERROR(kTarget, "Failed to serve a page file", logging::field("error", body.error()));
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, body.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    length = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  const std::string mime(asset->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (mime.starts_with("text/html") && !core->context().content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                core->context().content_security_policy.c_str());
  }
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- Downloads -------------------------------------------------------------------------------
// The page saves files through the "download" facility (Facilities::download_call). A download
// link of its own never becomes a WebKit download: the navigation policy refuses blob: and
// data: addresses like every address that is not one of the application's pages.

// ---- Automation ------------------------------------------------------------------------------
// Only with AppContext::automation (end-to-end tests): WebKitWebDriver starts the program with
// WEBKIT_INSPECTOR_SERVER set, WebKit then reports a session here, and the session's one
// browsing context is the main window's view.

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  WebKitWebView* view = static_cast<Core*>(data)->automation_view();
  if (view == nullptr) LOG_ERROR(kTarget, "No window for the automation session");
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* core = static_cast<Core*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, core->context().product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(core->context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  LOG_INFO(kTarget, "An automation session started");
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::expected<int, std::string> run() override { return core_->run(); }

 private:
  std::shared_ptr<Core> core_;
};

std::atomic<bool> g_scheme_registered{false};

// The process's one web context, made on first use and kept for the life of the process.
WebKitWebContext* app_web_context() {
  static WebKitWebContext* const web = [] {
    // The web process lets go of what heavy pages (the slide editor, large reports) left
    // behind once it holds more than its thresholds of this limit, instead of keeping all it
    // once used; WebKit's own limit is the machine's memory, which it would never come near.
    // No kill threshold: the page is never ended for its size.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMb);
    // Made like the default context (same data folders, so local storage stays where it was),
    // with the memory settings, which can only be given at construction.
    auto* made = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    // One local application: no back-forward page cache and the smallest memory cache.
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return made;
  }();
  return web;
}

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> build_gtk_shell(ShellConfig config,
                                                                   AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    std::string error = "failed to initialize GTK: cannot open display";
    if (display != nullptr && display[0] != '\0') error += " " + std::string(display);
    return std::unexpected(error);
  }
  g_set_prgname("kavrel");
  if (!context.product_name.empty()) g_set_application_name(context.product_name.c_str());
  if (!config.state) config.state = std::make_shared<StateRegistry>();

  auto core = std::make_shared<Core>(std::move(config), std::move(context));
  // One scheme per process: the web context is process-wide.
  if (g_scheme_registered.exchange(true)) {
    return std::unexpected(std::string("the application's page scheme is already registered"));
  }
  WebKitWebContext* web = app_web_context();
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), serve_page, core.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  if (core->context().automation) {
    LOG_WARN(kTarget, "WebKit automation is allowed: this run can be driven by a WebDriver");
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), core.get());
  }
  return std::make_unique<GtkShell>(std::move(core));
}

}  // namespace kavrel::platform
