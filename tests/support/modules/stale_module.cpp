// A module as an older build of the program would have left it: another version and module
// interface number, and the window's entry. The module check must refuse it before the entry
// is called (tests/smoke).
#include <cstdio>

#include "runtime/modules.h"

extern "C" __attribute__((visibility("default")))
const kavrel::runtime::ModuleInfo kavrel_module_info = {0, "0.0.1"};

extern "C" __attribute__((visibility("default"))) int kavrel_window_main() {
  std::puts("stale module ran");
  return 0;
}
