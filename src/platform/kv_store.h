// The page's key-value store: a flat JSON object kept in memory and written to one file of
// the data folder (the front end keeps settings.json this way). Not thread-safe: the shell
// uses it from the thread of its event loop only.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace kavrel::platform {

class KeyValueStore {
 public:
  // Opens the store of `file` (which need not exist yet). Its content is `defaults` (a JSON
  // object) with the file's members over them. Errors: "store defaults must be a JSON object",
  // "failed to read store file <file>: <system error>", "store file <file> is not valid JSON:
  // <parser error>", "store file <file> does not hold a JSON object".
  static std::expected<KeyValueStore, std::string> open(std::filesystem::path file,
                                                        json::Json defaults);

  const std::filesystem::path& file() const { return file_; }

  std::optional<json::Json> get(std::string_view key) const;
  void set(std::string_view key, json::Json value);
  bool has(std::string_view key) const;
  // True when the key was there.
  bool remove(std::string_view key);
  // Empties the store.
  void clear();
  // Back to the defaults it was opened with.
  void reset();

  // Keys in ascending byte order; values and entries in the same order.
  std::vector<std::string> keys() const;
  std::vector<json::Json> values() const;
  std::vector<std::pair<std::string, json::Json>> entries() const;
  std::size_t size() const;

  // Reads the file again (the defaults under it); on failure the content is unchanged.
  std::expected<void, std::string> reload();
  // Writes the whole store as indented JSON, through a temporary file in the same folder that
  // then replaces the file (a reader never sees half a file). Creates the folder if needed.
  // Error: "failed to write store file <file>: <system error>".
  std::expected<void, std::string> save();

  // Changed since it was opened, reloaded or saved.
  bool dirty() const { return dirty_; }

 private:
  KeyValueStore(std::filesystem::path file, json::Json defaults, json::Json content);
  static std::expected<json::Json, std::string> read(const std::filesystem::path& file,
                                                     const json::Json& defaults);

  std::filesystem::path file_;
  json::Json defaults_;
  json::Json content_;
  bool dirty_ = false;
};

// Whether `path` may name a store file: relative, not empty, no "." or ".." parts, no NUL.
// Stores live inside the data folder only.
bool valid_store_path(std::string_view path);

}  // namespace kavrel::platform
