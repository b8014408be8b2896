/*
 * Holds a JSON object in memory and moves it to and from disk whole. Opening and reloading share
 * one read path, which lays the file's members over a copy of the defaults; lookups and edits then
 * touch only memory. Each edit that counts as a change raises a dirty flag, and nothing reaches
 * the disk until a save, which writes a temporary file and renames it over the old one. The flag
 * drops only after a reload or save has fully succeeded, so a failed one can be tried again with
 * nothing lost.
 */
#include "platform/kv_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kavrel::platform {

namespace {

std::string os_error_text(int err) { return std::system_category().message(err); }

// Writes all of `data` to `fd`.
bool write_all(int fd, std::string_view data) {
  // One write may take only part of the data, so the written prefix is dropped and the rest tried
  // again. Of 10 bytes with 4 accepted, the next round offers the last 6.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // A signal arrived before anything was written; the same bytes are offered again.
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

KeyValueStore::KeyValueStore(std::filesystem::path file, json::Json defaults, json::Json content)
    : file_(std::move(file)), defaults_(std::move(defaults)), content_(std::move(content)) {}

// Builds the content without touching a store, so callers can keep their old state on failure. The
// merge is shallow: defaults {"a": {"x": 1, "y": 2}} under a file holding {"a": {"x": 5}} give
// {"a": {"x": 5}}, without "y".
std::expected<json::Json, std::string> KeyValueStore::read(const std::filesystem::path& file,
                                                           const json::Json& defaults) {
  json::Json content = defaults;
  const auto fail = [&](int err) {
    return std::unexpected("failed to read store file " + file.string() + ": " +
                           os_error_text(err));
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A file not yet written is no error: the store starts from the defaults alone.
    if (errno == ENOENT) return content;
    return fail(errno);
  }
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto parsed = json::parse(text);
  if (!parsed) {
    return std::unexpected("store file " + file.string() + " is not valid JSON: " + parsed.error());
  }
  if (!parsed->is_object()) {
    return std::unexpected("store file " + file.string() + " does not hold a JSON object");
  }
  for (auto& [key, value] : parsed->items()) content[key] = std::move(value);
  return content;
}

std::expected<KeyValueStore, std::string> KeyValueStore::open(std::filesystem::path file,
                                                              json::Json defaults) {
  // Null stands for "no defaults" and becomes an empty object; other non-objects are refused, as
  // the merge needs members.
  if (defaults.is_null()) defaults = json::Json::object();
  if (!defaults.is_object()) {
    return std::unexpected(std::string("store defaults must be a JSON object"));
  }
  auto content = read(file, defaults);
  if (!content) return std::unexpected(content.error());
  return KeyValueStore(std::move(file), std::move(defaults), std::move(*content));
}

std::optional<json::Json> KeyValueStore::get(std::string_view key) const {
  auto it = content_.find(key);
  if (it == content_.end()) return std::nullopt;
  return *it;
}

// Marks the store dirty even when the new value equals the old one.
void KeyValueStore::set(std::string_view key, json::Json value) {
  content_[std::string(key)] = std::move(value);
  dirty_ = true;
}

bool KeyValueStore::has(std::string_view key) const { return content_.contains(key); }

bool KeyValueStore::remove(std::string_view key) {
  const bool removed = content_.erase(std::string(key)) > 0;
  // Removing an absent key changes nothing, so the flag stays as it was.
  if (removed) dirty_ = true;
  return removed;
}

void KeyValueStore::clear() {
  content_ = json::Json::object();
  dirty_ = true;
}

void KeyValueStore::reset() {
  content_ = defaults_;
  dirty_ = true;
}

std::vector<std::string> KeyValueStore::keys() const {
  std::vector<std::string> out;
  for (const auto& [key, value] : content_.items()) out.push_back(key);
  return out;
}

std::vector<json::Json> KeyValueStore::values() const {
  std::vector<json::Json> out;
  for (const auto& [key, value] : content_.items()) out.push_back(value);
  return out;
}

std::vector<std::pair<std::string, json::Json>> KeyValueStore::entries() const {
  std::vector<std::pair<std::string, json::Json>> out;
  for (const auto& [key, value] : content_.items()) out.emplace_back(key, value);
  return out;
}

std::size_t KeyValueStore::size() const { return content_.size(); }

std::expected<void, std::string> KeyValueStore::reload() {
  auto content = read(file_, defaults_);
  if (!content) return std::unexpected(content.error());
  // Replaces the content in one step after a good read; edits not yet saved are dropped here.
  content_ = std::move(*content);
  dirty_ = false;
  return {};
}

std::expected<void, std::string> KeyValueStore::save() {
  const auto fail = [&](int err) {
    return std::unexpected("failed to write store file " + file_.string() + ": " +
                           os_error_text(err));
  };
  const std::filesystem::path folder = file_.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.value());
  }
  // The temporary file sits beside its target because rename cannot cross file systems. For
  // "data/settings.json" the template is "data/.settings.json.XXXXXX", for a bare "settings.json"
  // it is "./.settings.json.XXXXXX"; mkstemp fills in the X's in place, so temp then holds the
  // real name.
  std::string temp = (folder.empty() ? std::filesystem::path(".") : folder).string() + "/." +
                     file_.filename().string() + ".XXXXXX";
  // mkstemp makes the file private (0600), and so it stays: the store files in the data
  // folder (settings.json among them) are the user's alone.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(errno);

  const std::string text = json::to_pretty(content_);
  // The bytes are forced to disk before the rename; otherwise a crash could leave the final name
  // on a file whose data never arrived.
  if (!write_all(fd, text) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(err);
  }
  // Some file systems report a write error only at close, so this too must succeed before the old
  // file is replaced.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(err);
  }
  if (::rename(temp.c_str(), file_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(err);
  }
  // Reached only once the new file is in place; each failure above returns with the flag
  // untouched.
  dirty_ = false;
  return {};
}

bool valid_store_path(std::string_view path) {
  // A NUL would end the path early once it is passed on as a C string.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path p{std::string(path)};
  if (p.is_absolute() || path.front() == '/') return false;
  // Whole parts are compared, so "a/../b" is refused while "..a.json" passes.
  for (const auto& part : p) {
    if (part == "." || part == "..") return false;
  }
  // A trailing slash names a folder. The loop does not catch it, since "a/" splits into "a" and an
  // empty part.
  return !path.ends_with('/');
}

}  // namespace kavrel::platform
