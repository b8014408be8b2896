// The entry of the window application's module (libkavrel_window.so). The module holds the
// window application, the command surface and the desktop shell; it links libkavrel_core.so
// like the executable, so logging, settings, the database and the task pool exist once.
#include "app/app.h"
#include "logging/glib_bridge.h"
#include "runtime/modules.h"

KAVREL_DEFINE_MODULE();

extern "C" __attribute__((visibility("default"))) int kavrel_window_main() {
  kavrel::logging::install_glib_log_bridge();
  return kavrel::app::run();
}
