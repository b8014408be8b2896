// The window application: the desktop shell with the front end, the tray and the database.
#pragma once

namespace kavrel::app {

// Runs the window application on the calling thread (the process's main thread) until the
// user quits, and returns the exit status for the process: the event loop's code (0 after
// "Quit Kavrel" or a termination signal), or 101 when start-up fails (the reason is already
// on standard error). The logging writer has flushed when it returns.
int run();

}  // namespace kavrel::app
