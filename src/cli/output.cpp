// The one write of a subcommand's result to standard output.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli.h"

namespace kavrel::cli {

// The newline is added here, so `text` comes without one. Both go out from one buffer, and an
// empty text still prints a line.
RunResult write_result(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out.append(text);
  out.push_back('\n');
  std::string_view rest = out;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected("Failed to write to standard output: " +
                             std::string(std::strerror(errno)));
    }
    if (n == 0) return std::unexpected(std::string("Failed to write to standard output"));
    // A pipe may take only part of the buffer, so the loop goes on with the rest.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace kavrel::cli
