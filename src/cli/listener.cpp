// Progress lines of command-line scans on standard error.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "cli/cli.h"

namespace kavrel::cli {

std::string progress_line(std::string_view step, std::string_view message, float progress) {
  const float percent = progress * 100.0f;
  std::string shown;
  if (std::isnan(percent)) {
    shown = "NaN";
  } else if (std::isinf(percent)) {
    shown = percent > 0 ? "inf" : "-inf";
  } else {
    // printf rounds the exact value to nearest with ties to even.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(percent));
    shown = buf;
  }
  std::string line = "[" + shown + "%] ";
  if (step == "error" || step == "db_error") line += "ERROR: ";
  line += message;
  line += '\n';
  return line;
}

void CliScanListener::emit(std::string_view step, std::string_view message, float progress) {
  // One write per line, so that lines of concurrent calls never interleave.
  const std::string line = progress_line(step, message, progress);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // progress is advisory; a closed stream loses it
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kavrel::cli
