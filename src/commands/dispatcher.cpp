#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "commands/args.h"
#include "commands/commands.h"
#include "commands/routes.h"
#include "db/database.h"
#include "runtime/task_pool.h"

namespace kavrel::commands {

namespace {

std::string not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Synchronous commands run one after another whatever thread the shell delivers them on.
std::mutex& sync_commands_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string unmanaged(std::string_view field, std::string_view command) {
  return "state not managed for field `" + std::string(field) + "` on command `" +
         std::string(command) + "`";
}

// Fills the command's parameters in order (shared state first, then the arguments); the
// first that can't be filled is the call's refusal.
std::expected<void, std::string> fill(const Route& route, const platform::CommandCall& call,
                                      CommandContext& context, platform::App& app) {
  if (route.state & kDb) {
    auto db = app.state().try_get<db::Database>();
    if (!db) return std::unexpected(unmanaged("db", route.name));
    context.set_db(std::move(db));
  }
  if (route.state & kScan) {
    auto scan = app.state().try_get<ScanState>();
    if (!scan) return std::unexpected(unmanaged("state", route.name));
    context.set_scan(std::move(scan));
  }
  const ArgReader reader(call, route.name);
  for (const Param& param : route.params) {
    auto value = reader.read(param);
    if (!value) return std::unexpected(std::move(value.error()));
    context.set_arg(param.key, std::move(*value));
  }
  return {};
}

// Decodes, runs and answers one call; afterwards does what the command left for after its
// reply. An exception becomes the call's error.
void run(const Route& route, platform::App& app, const platform::CommandCall& call,
         platform::CommandReply& reply) {
  CommandContext context(app, route.name);
  try {
    if (auto filled = fill(route, call, context, app); !filled) {
      reply.reject(std::move(filled.error()));
      return;
    }
    CommandResult result = route.handler(context);
    if (result) {
      reply.resolve_json(std::move(*result));
    } else {
      reply.reject(std::move(result.error()));
    }
  } catch (const std::exception& e) {
    reply.reject(e.what());
  }
  try {
    context.run_after_reply();
  } catch (...) {
    // The call is answered; what is left can only be dropped.
  }
}

}  // namespace

void dispatch_command(platform::App& app, platform::CommandCall call,
                      platform::CommandReply reply) {
  const Route* route = find_route(call.name);
  if (route == nullptr || route->handler == nullptr) {
    reply.reject(not_found(call.name));
    return;
  }
  if (route->runs == Runs::Sync) {
    std::lock_guard lock(sync_commands_mutex());
    run(*route, app, call, reply);
    return;
  }
  // The task takes over the whole call; nothing is decoded on the delivering thread.
  try {
    runtime::spawn(
        [route, &app, call = std::move(call), reply]() mutable { run(*route, app, call, reply); });
  } catch (const std::exception& e) {
    reply.reject(e.what());
  }
}

// ---- ScanState ----

std::optional<std::uint64_t> ScanState::try_start() {
  std::lock_guard lock(mutex_);
  if (running.exchange(true, std::memory_order_relaxed)) return std::nullopt;
  const std::uint64_t owner = owner_.load(std::memory_order_relaxed) + 1;
  owner_.store(owner, std::memory_order_relaxed);
  return owner;
}

void ScanState::finish(std::uint64_t owner) {
  std::lock_guard lock(mutex_);
  if (owner_.load(std::memory_order_relaxed) == owner) {
    running.store(false, std::memory_order_relaxed);
  }
}

bool ScanState::cancelled(std::uint64_t owner) const {
  return !running.load(std::memory_order_relaxed) ||
         owner_.load(std::memory_order_relaxed) != owner;
}

}  // namespace kavrel::commands
