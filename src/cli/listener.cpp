// Progress lines of command-line scans on standard error.
#include <cmath>
#include <cstdio>

#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/runner_support.h"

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
  // One line per event: a multi-line idea would leave lines without the percentage.
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  line += '\n';
  return line;
}

void CliScanListener::emit(std::string_view step, std::string_view message, float progress) {
  write_to_stderr(progress_line(step, message, progress_.next(progress)));
}

bool CliScanListener::is_cancelled() const { return interrupt_signal() != 0; }

}  // namespace kavrel::cli
