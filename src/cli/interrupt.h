// Ctrl-C (SIGINT) and SIGTERM in command-line runs.
//
// Outside a scan these signals end the process as they always did. While a scan runs, the
// first one asks the scan to stop through its cancellation: the engine closes the scan row
// the way a stopped scan closes, and the run reports the stop and ends with status
// 128 + the signal's number. A second signal ends the process at once (a later start closes
// the row it leaves).
//
// Outside a scan the handler ends the process itself (async-signal-safe calls only). During
// a scan it only writes the signal's number to a pipe; a watcher thread, started with the
// first scan, reads it and does the rest.
#pragma once

#include <string>

namespace kavrel::cli {

// Installs the handlers; call once, early in a command-line run.
// A signal the process was started with ignored (a background job) stays ignored.
void install_interrupt_handling();

// The signal that asked the running scan to stop, 0 while none did.
int interrupt_signal();

// "SIGINT", "SIGTERM", or "signal N".
std::string signal_name(int signal);

// While one of these lives, the first SIGINT or SIGTERM stops the scan instead of ending
// the process. Not nested.
class ScanInterruptScope {
 public:
  ScanInterruptScope();
  ~ScanInterruptScope();
  ScanInterruptScope(const ScanInterruptScope&) = delete;
  ScanInterruptScope& operator=(const ScanInterruptScope&) = delete;
};

}  // namespace kavrel::cli
