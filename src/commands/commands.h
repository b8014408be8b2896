// The command surface's public face for the window application: the scan state it shares
// with the scan commands, the dispatcher of the page's command calls, and the seams through
// which tests put a scripted browser, scan engine or sleeper in place of the real ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "commands/seams.h"
#include "platform/shell.h"

namespace kavrel::commands {

// Whether a keyword scan of the window is running. Registered once in the shell's shared
// state; the scan commands set and clear the flag.
//
// `running` is the flag the front end's scan commands share. Each accepted start also gets
// an owner token: only the start that owns the flag clears it when it ends, so a stop
// followed at once by a new start can't have the old scan's clean-up clear the new scan's
// flag, and the old scan, which no longer owns the flag, counts as cancelled.
struct ScanState {
  std::atomic<bool> running{false};

  // Sets `running` unless it is set already. The owner token of the accepted start, or
  // nullopt when a scan runs.
  std::optional<std::uint64_t> try_start();
  // Clears `running` when `owner` still owns it; a later start's flag stays.
  void finish(std::uint64_t owner);
  // Clears `running` (the user's stop); the running scan notices through cancelled().
  void stop() { running.store(false, std::memory_order_relaxed); }
  // Whether the scan of `owner` should wind down: stopped, or no longer the owner.
  bool cancelled(std::uint64_t owner) const;

 private:
  std::mutex mutex_;                     // makes "check owner, then clear" one step against a start
  std::atomic<std::uint64_t> owner_{0};  // the token of the last accepted start
};

// The handler of the page's command calls: looks the command up by name (routes.h), decodes
// its arguments, runs it and answers with a JSON value or an error text ("Command <name> not
// found" for a name it doesn't know, or whose command isn't built yet). Synchronous commands
// run on the calling thread, one at a time; task commands on the process's task pool.
void dispatch_command(platform::App& app, platform::CommandCall call, platform::CommandReply reply);

}  // namespace kavrel::commands
