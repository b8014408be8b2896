// The window application: the desktop shell with the front end, the tray and the database.
//
// It is built as a loadable module (kWindowModuleName, see runtime/modules.h) that the
// executable opens only when it starts the window application, so command-line runs never
// load the desktop libraries.
#pragma once

namespace kavrel::app {

// Runs the window application on the calling thread (the process's main thread) until the
// user quits, and returns the exit status for the process: the event loop's code (0 after
// "Quit Kavrel" or a termination signal), or 101 when start-up fails (the reason is already
// on standard error). The logging writer has flushed when it returns.
int run();

// The module's file name. It is loaded from the program's own folder (that of
// libkavrel_core.so); never through the current folder or a search path.
inline constexpr const char* kWindowModuleName = "libkavrel_window.so";
// The module's one exported function, `int kavrel_window_main()`: run().
inline constexpr const char* kWindowEntryName = "kavrel_window_main";

}  // namespace kavrel::app

extern "C" int kavrel_window_main();
