// The page facilities behind the commands named "plugin:<facility>|<operation>": the
// key-value store, notifications and the link opener. The desktop parts (showing a
// notification, launching a URL handler) come in through small interfaces, so the routing,
// argument checks and store rules work the same under the real shell and in tests.
//
// Page operations and their answers:
//   plugin:store|load {path, defaults?, autoSave?: bool | milliseconds}      -> null
//   plugin:store|get {path, key}          -> {"exists": bool, "value": any}
//   plugin:store|set {path, key, value}   -> null
//   plugin:store|has / delete {path, key} -> bool
//   plugin:store|clear / reset / reload / save {path} -> null
//   plugin:store|keys / values / entries / length {path}
//   plugin:notification|is_permission_granted {} -> bool
//   plugin:notification|request_permission {}    -> "granted" | "denied"
//   plugin:notification|notify {title, body?, icon?} -> null
//   plugin:opener|open_url {url}                 -> null (mailto:, tel:, http(s):// only)
//   plugin:clipboard|write_text {text}           -> null
//   plugin:download|save {fileName, data: Base64} -> {"path": the file written}: a new file in
//                                                   the Downloads folder, never overwriting
//   plugin:app|version {} / name {}              -> the application's version / name (always)
// The update calls (plugin:updater|...) are refused like any facility that is not there:
// the application has no update facility.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "platform/kv_store.h"
#include "platform/shell.h"

namespace kavrel::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual bool permission_granted() = 0;
  virtual ShellStatus show(std::string_view title, std::string_view body,
                           std::string_view icon) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands `url` to the system's default handler for its scheme.
  virtual ShellStatus open(std::string_view url) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual ShellStatus write_text(std::string_view text) = 0;
};

class Facilities {
 public:
  struct Backends {
    Notifier* notifier = nullptr;
    UrlOpener* opener = nullptr;
    // The data folder the stores live in.
    std::function<std::expected<std::filesystem::path, std::string>()> data_dir;
    // Asks for save_pending() to run after `delay` on the same thread (once is enough for
    // several requests that arrive before it runs).
    std::function<void(std::chrono::milliseconds delay)> schedule_autosave;
    Clipboard* clipboard = nullptr;
    // What plugin:app|name and plugin:app|version answer.
    std::string app_name;
    std::string app_version;
    // The folder plugin:download|save writes into (the user's Downloads folder).
    std::function<std::filesystem::path()> downloads_dir;
  };

  Facilities(std::vector<Facility> enabled, Backends backends);

  // Whether a command name belongs to the facilities rather than to the application.
  static bool is_facility_command(std::string_view name);

  // Runs one facility operation. Errors are texts for the page.
  std::expected<json::Json, std::string> call(const CommandCall& call);

  // Writes the stores with automatic saving that have unsaved changes; returns the errors.
  std::vector<std::string> save_pending();
  // Writes every store with unsaved changes (at exit).
  std::vector<std::string> save_all();

 private:
  struct OpenStore {
    KeyValueStore store;
    std::chrono::milliseconds autosave{0};  // 0: off
  };

  std::expected<json::Json, std::string> store_call(std::string_view op, const json::Json& args);
  std::expected<json::Json, std::string> notification_call(std::string_view op,
                                                           const json::Json& args);
  std::expected<json::Json, std::string> opener_call(std::string_view op, const json::Json& args);
  std::expected<json::Json, std::string> clipboard_call(std::string_view op,
                                                        const json::Json& args);
  std::expected<json::Json, std::string> download_call(std::string_view op, const json::Json& args);
  std::expected<OpenStore*, std::string> store_for(const json::Json& args);
  // Opens the store of `path` (already checked) and keeps it.
  std::expected<OpenStore*, std::string> open_store(const std::string& path, json::Json defaults,
                                                    std::chrono::milliseconds autosave);
  std::vector<std::string> save_dirty(bool autosave_only);
  void changed(OpenStore& store);

  std::vector<Facility> enabled_;
  Backends backends_;
  std::map<std::string, OpenStore> stores_;  // by store path
};

// Routes one command call: facility commands to `facilities`, the rest to `on_command`
// ("Command <name> not found" without one). An exception becomes the call's error.
void dispatch_command(App& app, Facilities& facilities, const CommandHandler& on_command,
                      CommandCall call, CommandReply reply);

}  // namespace kavrel::platform
