// The entry of the window application's loadable module. The module holds the window
// application and the desktop shell only; everything below them (logging, settings, the
// database, the task pool) is taken from the executable that loads it, so each exists once.
#include "app/app.h"

extern "C" __attribute__((visibility("default"))) int kavrel_window_main() {
  return kavrel::app::run();
}
