// The command surface's public face for the window application: the scan state it shares
// with the scan commands, and the dispatcher of the page's command calls.
#pragma once

#include <atomic>

#include "platform/shell.h"

namespace kavrel::commands {

// Whether a keyword scan of the window is running. Registered once in the shell's shared
// state; the scan commands set and clear the flag.
struct ScanState {
  std::atomic<bool> running{false};
};

// The handler of the page's command calls: looks the command up by name, decodes its
// arguments, runs it and answers with a JSON value or an error text ("Command <name> not
// found" for a name it doesn't know).
void dispatch_command(platform::App& app, platform::CommandCall call, platform::CommandReply reply);

}  // namespace kavrel::commands
