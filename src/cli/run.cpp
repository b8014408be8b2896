// One command-line run: the access gate, then the subcommand's row of the table.
#include "cli/cli.h"
#include "cli/subcommands.h"

namespace kavrel::cli {

RunResult run_cli(Cli cli) {
  if (auto gate = verify_cli_auth(cli.otp); !gate) return gate;
  const Subcommand& row = subcommand_table()[cli.command.index()];
  return row.run(cli.command);
}

}  // namespace kavrel::cli
