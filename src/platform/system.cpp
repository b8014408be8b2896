#include "platform/system.h"

#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace kavrel::platform {

bool is_macos_arm64() {
#if defined(__APPLE__)
  int value = 0;
  size_t size = sizeof value;
  if (::sysctlbyname("hw.optional.arm64", &value, &size, nullptr, 0) != 0) return false;
  return value == 1;
#else
  return false;
#endif
}

}  // namespace kavrel::platform
