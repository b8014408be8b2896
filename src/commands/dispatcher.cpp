#include <string>

#include "commands/commands.h"

namespace kavrel::commands {

void dispatch_command(platform::App& /*app*/, platform::CommandCall call,
                      platform::CommandReply reply) {
  // No command is registered yet: every name is unknown.
  reply.reject("Command " + call.name + " not found");
}

}  // namespace kavrel::commands
