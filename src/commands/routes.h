// The routing table of the page's commands: every command name the front end may call, how
// it runs, the shared state it takes and its arguments in parameter order. It is the one
// place that says which commands are built: a route without a handler answers "Command
// <name> not found" like an unknown name until its command lands.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "platform/shell.h"

namespace kavrel::db {
class Database;
}

namespace kavrel::commands {

struct ScanState;

// Synchronous commands run on the thread that delivers the call, one at a time; task
// commands run as one task each on the process's task pool and decode their arguments there.
enum class Runs { Sync, Task };

// Shared state a command takes (a bit set).
enum StateNeed : unsigned {
  kNoState = 0,
  kDb = 1,    // the Database, under the parameter name "db"
  kScan = 2,  // the ScanState, under the parameter name "state"
  kApp = 4,   // the application handle (events, data folder)
};

// How one argument is read from the payload object (see args.h for the texts).
enum class ArgKind {
  Text,          // string, required                      -> std::string
  Id,            // integer >= 0 (64 bits), required      -> std::uint64_t
  OptU32,        // null or integer >= 0 within 32 bits   -> std::optional<std::uint32_t>
  OptU64,        // null or integer >= 0 within 64 bits   -> std::optional<std::uint64_t>
  OptText,       // null or string                        -> std::optional<std::string>
  OptFlag,       // null or boolean                       -> std::optional<bool>
  TextList,      // array of strings, required            -> std::vector<std::string>
  OptTextList,   // null or array of strings              -> std::optional<std::vector<std::string>>
  Record,        // object or array of the field values   -> the record type
  RecordList,    // array of records                      -> std::vector of the record type
  TextPairList,  // array of [text, text] pairs           -> std::vector<std::pair<std::string,
                 // std::string>>
};

struct RepeatedKey;

// Decodes a record argument's value (given the keys repeated inside it, see args.h); the
// record as std::any, or the JSON reader's message.
using RecordDecoder = std::expected<std::any, std::string> (*)(
    const json::Json& value, const std::vector<RepeatedKey>& repeated);

struct Param {
  std::string_view key;  // as the front end sends it (camel case)
  ArgKind kind;
  std::string_view record;         // Record / RecordList: the record's name
  RecordDecoder decode = nullptr;  // Record / RecordList: set once the command is built
};

// Work left for after the reply has gone out (the command's task does it before it ends).
using AfterReply = std::move_only_function<void()>;

// Everything one command call has: the decoded arguments by key, the shared state it asked
// for, and the application handle.
class CommandContext {
 public:
  CommandContext(platform::App& app, std::string_view command) : app_(app), command_(command) {}

  platform::App& app() { return app_; }
  std::string_view command() const { return command_; }
  db::Database& db() { return *db_; }
  ScanState& scan() { return *scan_; }
  std::shared_ptr<ScanState> scan_handle() { return scan_; }

  // The decoded value of `key` (its type as listed in ArgKind); taking it leaves it empty.
  template <class T>
  T take(std::string_view key) {
    return std::move(std::any_cast<T&>(slot(key)));
  }

  void after_reply(AfterReply work) { after_reply_.push_back(std::move(work)); }

  // For the dispatcher.
  void set_arg(std::string_view key, std::any value) { args_.emplace_back(key, std::move(value)); }
  void set_db(std::shared_ptr<db::Database> db) { db_ = std::move(db); }
  void set_scan(std::shared_ptr<ScanState> scan) { scan_ = std::move(scan); }
  void run_after_reply();

 private:
  std::any& slot(std::string_view key);

  platform::App& app_;
  std::string_view command_;
  std::vector<std::pair<std::string_view, std::any>> args_;
  std::shared_ptr<db::Database> db_;
  std::shared_ptr<ScanState> scan_;
  std::vector<AfterReply> after_reply_;
};

// A command's answer: the JSON text of its value, or its error text.
using CommandResult = std::expected<std::string, std::string>;
using Handler = CommandResult (*)(CommandContext&);

struct Route {
  std::string_view name;
  Runs runs;
  unsigned state;  // StateNeed bits
  std::span<const Param> params;
  Handler handler;  // nullptr: not built yet, the name answers "Command <name> not found"
};

// All seventy-four commands, grouped as the front end's command index groups them.
std::span<const Route> routes();
// The route of exactly this name (byte for byte), or nullptr.
const Route* find_route(std::string_view name);

}  // namespace kavrel::commands
