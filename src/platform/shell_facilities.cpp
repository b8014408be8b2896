/*
 * Answers the page's built-in commands, with names such as "plugin:store|get", and passes other
 * commands to the application's own handler. dispatch_command makes that split and turns results,
 * errors and exceptions into a reply, while call() picks the facility and its operation. Work on
 * the desktop goes through the Backends given at construction. Opened stores stay in stores_ under
 * their path; a change asks schedule_autosave for a later save, and save_pending or save_all then
 * writes the stores that are dirty. No lock is taken here, so calls that reach stores_ must not
 * overlap.
 */
#include "platform/shell_facilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "logging/log.h"
#include "platform/shell_ipc.h"
#include "text/text.h"

namespace kavrel::platform {

namespace {

constexpr std::string_view kTarget = "kavrel::platform";
constexpr std::string_view kPrefix = "plugin:";
// Automatic saving waits this long after a change, so a burst of sets is written once.
constexpr std::chrono::milliseconds kDefaultAutosave{100};

// Copies a required text member out of the arguments. Null is refused as a wrong type here, while
// optional_string_arg reads it as "".
std::expected<std::string, std::string> string_arg(const json::Json& args, const char* name) {
  if (!args.is_object()) return std::unexpected(std::string("arguments must be a JSON object"));
  auto it = args.find(name);
  if (it == args.end()) return std::unexpected("missing field `" + std::string(name) + "`");
  if (!it->is_string()) {
    return std::unexpected("invalid type for `" + std::string(name) + "`, expected a string");
  }
  return it->get<std::string>();
}

// An optional text member: absent or null gives "".
std::expected<std::string, std::string> optional_string_arg(const json::Json& args,
                                                            const char* name) {
  if (!args.is_object()) return std::unexpected(std::string("arguments must be a JSON object"));
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::string();
  if (!it->is_string()) {
    return std::unexpected("invalid type for `" + std::string(name) + "`, expected a string");
  }
  return it->get<std::string>();
}

}  // namespace

// An empty function or null pointer in the backends is allowed: the operation that needs it
// reports an error or, for autosave and permission checks, does without.
Facilities::Facilities(std::vector<Facility> enabled, Backends backends)
    : enabled_(std::move(enabled)), backends_(std::move(backends)) {}

bool Facilities::is_facility_command(std::string_view name) { return name.starts_with(kPrefix); }

// Splits the name at the first bar: "plugin:store|get" loses its 7-character prefix, the bar is
// then at index 5, and the facility is "store" with the operation "get". Without a bar the whole
// rest is the facility and the operation is empty.
std::expected<json::Json, std::string> Facilities::call(const CommandCall& call) {
  std::string_view name = call.name;
  // Removing more characters than the view holds is undefined, so the count is capped at the
  // name's length.
  name.remove_prefix(std::min(name.size(), kPrefix.size()));
  const auto bar = name.find('|');
  const std::string_view facility = name.substr(0, bar);
  const std::string_view op = bar == std::string_view::npos ? "" : name.substr(bar + 1);
  const auto enabled = [&](Facility f) {
    return std::find(enabled_.begin(), enabled_.end(), f) != enabled_.end();
  };
  const auto not_found = [&] { return std::unexpected("Command " + call.name + " not found"); };

  // A facility that isn't enabled falls through to not_found, so the page gets the same answer as
  // for a name that doesn't exist.
  if (facility == "store" && enabled(Facility::Store)) return store_call(op, call.args);
  if (facility == "notification" && enabled(Facility::Notification)) {
    return notification_call(op, call.args);
  }
  if (facility == "opener" && enabled(Facility::Opener)) return opener_call(op, call.args);
  if (facility == "download" && enabled(Facility::Downloads)) {
    return download_call(op, call.args);
  }
  if (facility == "clipboard" && enabled(Facility::Clipboard)) {
    return clipboard_call(op, call.args);
  }
  // The application's identity belongs to the shell itself, like listening to events.
  if (facility == "app" && op == "version") return json::Json(backends_.app_version);
  if (facility == "app" && op == "name") return json::Json(backends_.app_name);
  return not_found();
}

void dispatch_command(App& app, Facilities& facilities, const CommandHandler& on_command,
                      CommandCall call, CommandReply reply) {
  try {
    if (Facilities::is_facility_command(call.name)) {
      auto result = facilities.call(call);
      if (result) {
        reply.resolve(*result);
      } else {
        reply.reject(result.error());
      }
    } else if (on_command) {
      // The handler gets a copy of the reply, which it may keep and answer later. The copy held
      // here stays usable in the catch below; if the handler answered before it threw, that reject
      // is ignored.
      on_command(app, std::move(call), reply);
    } else {
      reply.reject("Command " + call.name + " not found");
    }
  } catch (const std::exception& e) {
    reply.reject(e.what());
  }
}

// ---- Store -----------------------------------------------------------------------------------

std::expected<Facilities::OpenStore*, std::string> Facilities::store_for(const json::Json& args) {
  // Returns a pointer to the entry inside stores_, which keeps ownership. The path needs no check
  // when it is found there, because both callers of open_store validate it before an entry is
  // made.
  auto path = string_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  if (auto it = stores_.find(*path); it != stores_.end()) return &it->second;
  // An operation on a store the page never loaded opens it with the usual settings.
  if (!valid_store_path(*path)) {
    return std::unexpected("store path must be a relative path inside the data folder: " + *path);
  }
  return open_store(*path, json::Json::object(), kDefaultAutosave);
}

std::expected<Facilities::OpenStore*, std::string> Facilities::open_store(
    const std::string& path, json::Json defaults, std::chrono::milliseconds autosave) {
  if (!backends_.data_dir) return std::unexpected(std::string("failed to resolve app data dir"));
  auto dir = backends_.data_dir();
  if (!dir) return std::unexpected(dir.error());
  // A store that fails to open is not entered in stores_, so the next operation on that path tries
  // again.
  auto store = KeyValueStore::open(*dir / path, std::move(defaults));
  if (!store) return std::unexpected(store.error());
  // emplace would keep an existing entry and drop the new store, so callers must look the path up
  // first.
  auto [it, inserted] = stores_.emplace(path, OpenStore{std::move(*store), autosave});
  return &it->second;
}

// Must follow every change made in memory, or nothing asks for the automatic save. A delay of 0
// means that autosave is off: the store then stays dirty until the page calls "save" or save_all
// runs.
void Facilities::changed(OpenStore& store) {
  if (store.autosave.count() > 0 && backends_.schedule_autosave) {
    backends_.schedule_autosave(store.autosave);
  }
}

std::expected<json::Json, std::string> Facilities::store_call(std::string_view op,
                                                              const json::Json& args) {
  // Loading is handled before store_for, which would open the store with no defaults and the usual
  // delay before the page's own options were read.
  if (op == "load") {
    auto path = string_arg(args, "path");
    if (!path) return std::unexpected(path.error());
    if (!valid_store_path(*path)) {
      return std::unexpected("store path must be a relative path inside the data folder: " + *path);
    }
    json::Json defaults = json::Json::object();
    std::chrono::milliseconds autosave = kDefaultAutosave;
    if (auto it = args.find("defaults"); it != args.end() && !it->is_null()) defaults = *it;
    if (auto it = args.find("autoSave"); it != args.end() && !it->is_null()) {
      // true gives the usual 100 ms, false gives 0 (off), and 250 gives 250 ms. The number 0 also
      // turns autosave off, and a negative number is refused.
      if (it->is_boolean()) {
        autosave = it->get<bool>() ? kDefaultAutosave : std::chrono::milliseconds(0);
      } else if (it->is_number_unsigned()) {
        // The cap is one day, 86,400,000 ms. It is applied while the value is still an unsigned
        // 64-bit number, so a huge one can't overflow the signed milliseconds count.
        autosave = std::chrono::milliseconds(
            std::min<std::uint64_t>(it->get<std::uint64_t>(), 24ULL * 3600 * 1000));
      } else {
        return std::unexpected(
            std::string("invalid type for `autoSave`, expected a boolean or milliseconds"));
      }
    }
    // For a store that is already open, only the autosave delay is taken over; the defaults sent
    // with this call are ignored.
    if (auto it = stores_.find(*path); it != stores_.end()) {
      // Loading again keeps what is in memory (unsaved changes included).
      it->second.autosave = autosave;
      return json::Json(nullptr);
    }
    auto opened = open_store(*path, std::move(defaults), autosave);
    if (!opened) return std::unexpected(opened.error());
    return json::Json(nullptr);
  }

  // The store is opened before the operation is examined, so even "length" on a path that was
  // never loaded opens it.
  auto open = store_for(args);
  if (!open) return std::unexpected(open.error());
  OpenStore& s = **open;
  KeyValueStore& store = s.store;

  if (op == "get" || op == "has" || op == "delete") {
    auto key = string_arg(args, "key");
    if (!key) return std::unexpected(key.error());
    if (op == "has") return json::Json(store.has(*key));
    if (op == "delete") {
      const bool removed = store.remove(*key);
      // Deleting a key that isn't there changes nothing, so no save is scheduled.
      if (removed) changed(s);
      return json::Json(removed);
    }
    auto value = store.get(*key);
    json::Json answer = json::Json::object();
    // "exists" tells a stored null from a missing key, since "value" is null in both cases.
    answer["exists"] = value.has_value();
    answer["value"] = value ? std::move(*value) : json::Json(nullptr);
    return answer;
  }
  if (op == "set") {
    auto key = string_arg(args, "key");
    if (!key) return std::unexpected(key.error());
    auto it = args.find("value");
    // Only an absent value is an error; an explicit null is stored like any other value.
    if (it == args.end()) return std::unexpected(std::string("missing field `value`"));
    store.set(*key, *it);
    changed(s);
    return json::Json(nullptr);
  }
  if (op == "clear" || op == "reset") {
    op == "clear" ? store.clear() : store.reset();
    changed(s);
    return json::Json(nullptr);
  }
  if (op == "keys") return json::Json(store.keys());
  if (op == "values") return json::Json(store.values());
  if (op == "entries") {
    json::Json list = json::Json::array();
    // Each entry becomes a two-element array, so a store holding a=1 and b=2 gives
    // [["a",1],["b",2]].
    for (auto& [key, value] : store.entries()) list.push_back(json::Json::array({key, value}));
    return list;
  }
  if (op == "length") return json::Json(static_cast<std::uint64_t>(store.size()));
  // Neither operation calls changed(): one takes the store's contents from its file again and the
  // other writes them at once.
  if (op == "reload" || op == "save") {
    auto done = op == "reload" ? store.reload() : store.save();
    if (!done) return std::unexpected(done.error());
    return json::Json(nullptr);
  }
  return std::unexpected("Command plugin:store|" + std::string(op) + " not found");
}

// Leaves out stores with autosave off, even when they are dirty.
std::vector<std::string> Facilities::save_pending() { return save_dirty(true); }

// Includes stores with autosave off, so their unsaved changes are written too.
std::vector<std::string> Facilities::save_all() { return save_dirty(false); }

// A failed save is logged and collected, and the loop goes on, so one bad store doesn't keep the
// others from being written. An empty result means that no save failed.
std::vector<std::string> Facilities::save_dirty(bool autosave_only) {
  std::vector<std::string> errors;
  for (auto& [path, open] : stores_) {
    if ((autosave_only && open.autosave.count() == 0) || !open.store.dirty()) continue;
    if (auto saved = open.store.save(); !saved) {
      LOG_WARN(kTarget, "Failed to save a store", logging::field("error", saved.error()));
      errors.push_back(saved.error());
    }
  }
  return errors;
}

// ---- Notifications and the opener ------------------------------------------------------------

std::expected<json::Json, std::string> Facilities::notification_call(std::string_view op,
                                                                     const json::Json& args) {
  if (op == "is_permission_granted") {
    return json::Json(backends_.notifier != nullptr && backends_.notifier->permission_granted());
  }
  if (op == "request_permission") {
    // No prompt is raised here: the answer comes from the same check as is_permission_granted, as
    // the text "granted" or "denied". Without a notifier it is "denied".
    const bool granted = backends_.notifier != nullptr && backends_.notifier->permission_granted();
    return json::Json(granted ? "granted" : "denied");
  }
  if (op == "notify") {
    auto title = string_arg(args, "title");
    if (!title) return std::unexpected(title.error());
    auto body = optional_string_arg(args, "body");
    if (!body) return std::unexpected(body.error());
    auto icon = optional_string_arg(args, "icon");
    if (!icon) return std::unexpected(icon.error());
    // Tested after the arguments, so a malformed call gets its argument error even when there is
    // no notifier.
    if (backends_.notifier == nullptr) {
      return std::unexpected(std::string("notifications are not available"));
    }
    if (auto shown = backends_.notifier->show(*title, *body, *icon); !shown) {
      return std::unexpected(shown.error());
    }
    return json::Json(nullptr);
  }
  return std::unexpected("Command plugin:notification|" + std::string(op) + " not found");
}

std::expected<json::Json, std::string> Facilities::opener_call(std::string_view op,
                                                               const json::Json& args) {
  if (op == "open_url") {
    auto url = string_arg(args, "url");
    if (!url) return std::unexpected(url.error());
    // This check must stay ahead of open(): the address comes from the page, and a refused one
    // must never reach the desktop's opener.
    if (!opener_allows(*url)) return std::unexpected("Not allowed to open url " + *url);
    if (backends_.opener == nullptr) {
      return std::unexpected(std::string("the opener is not available"));
    }
    if (auto opened = backends_.opener->open(*url); !opened) {
      return std::unexpected(opened.error());
    }
    return json::Json(nullptr);
  }
  return std::unexpected("Command plugin:opener|" + std::string(op) + " not found");
}

std::expected<json::Json, std::string> Facilities::clipboard_call(std::string_view op,
                                                                  const json::Json& args) {
  if (op == "write_text") {
    auto text = string_arg(args, "text");
    if (!text) return std::unexpected(text.error());
    // Only writing is offered; there is no operation that lets a page read the clipboard.
    if (backends_.clipboard == nullptr) {
      return std::unexpected(std::string("the clipboard is not available"));
    }
    if (auto written = backends_.clipboard->write_text(*text); !written) {
      return std::unexpected(written.error());
    }
    return json::Json(nullptr);
  }
  return std::unexpected("Command plugin:clipboard|" + std::string(op) + " not found");
}

std::expected<json::Json, std::string> Facilities::download_call(std::string_view op,
                                                                 const json::Json& args) {
  if (op != "save") {
    return std::unexpected("Command plugin:download|" + std::string(op) + " not found");
  }
  auto file_name = string_arg(args, "fileName");
  if (!file_name) return std::unexpected(file_name.error());
  auto data = string_arg(args, "data");
  if (!data) return std::unexpected(data.error());
  // The data is decoded before the disk is touched, so malformed base64 leaves neither a folder
  // nor a file behind.
  auto bytes = text::base64_decode_strict(*data);
  if (!bytes) return std::unexpected(std::string("invalid base64 data"));
  if (!backends_.downloads_dir) return std::unexpected(std::string("downloads are not available"));

  const std::filesystem::path folder = backends_.downloads_dir();
  // Gives failures from here on a common prefix; the argument errors above are returned without
  // it.
  const auto fail = [](std::string what) {
    return std::unexpected("Failed to save download: " + std::move(what));
  };
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    // create_directories also returns false when the folder already exists, for instance because
    // another process has just made it. Only false together with an error code is a failure.
    if (!std::filesystem::create_directories(folder, error) && error) return fail(error.message());
    // Limits the new folder to its owner (mode 0700). Parent folders made on the way are not
    // changed, a folder found in place keeps its mode, and a failure here doesn't stop the
    // download.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
  // The page's file name is used only after download_file_name has processed it; the raw text
  // never becomes part of a path.
  const std::string name = download_file_name(*file_name);
  const auto taken = [](const std::filesystem::path& p) {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // taken. If the status can't be read the name counts as free, and open() then reports the real
    // error.
    return std::filesystem::exists(std::filesystem::symlink_status(p, ignored));
  };
  // The name is checked, then created exclusively: a file that appears in between is never
  // overwritten (the next free name is tried), and a link in its place is never followed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto path = free_download_path(folder, name, taken);
    if (!path) return fail(path.error());
    // O_EXCL makes open() fail when the name exists, mode 0600 keeps the file private to the user,
    // and O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd =
        ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // The name was taken after the check, so the next round searches again and now sees that
      // file. Any other error would not go away with a new name and ends the call.
      if (errno == EEXIST) continue;
      return fail(std::strerror(errno));
    }
    std::size_t written = 0;
    int write_error = 0;
    while (written < bytes->size()) {
      // write() may accept only part of the data. With 10,000 bytes and 4,096 accepted, the next
      // round starts at offset 4,096 with 5,904 left.
      const ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
      if (n < 0) {
        // A signal interrupted the call before it wrote anything, so the same range is tried
        // again.
        if (errno == EINTR) continue;
        write_error = errno;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    // Success is reported only after fsync, because a full disk or an I/O error may first show up
    // when the data is flushed. It is skipped once a write has failed.
    if (write_error == 0 && ::fsync(fd) != 0) write_error = errno;
    // close() runs on every path, so the descriptor can't leak. Its own error counts only when
    // there was none before, which keeps the first cause in the message.
    if (::close(fd) != 0 && write_error == 0) write_error = errno;
    if (write_error != 0) {
      ::unlink(path->c_str());  // no half file left behind
      // Uses the saved code and not errno, which close() and unlink() may have changed since.
      return fail(std::strerror(write_error));
    }
    LOG_INFO(kTarget, "Saved a download", logging::field("path", path->string()));
    json::Json answer = json::Json::object();
    // The page gets the path really used, which may differ from the name it asked for.
    answer["path"] = path->string();
    return answer;
  }
  // Reached only when all 100 attempts lost their name to another file.
  return fail("no free file name for " + name);
}

}  // namespace kavrel::platform
