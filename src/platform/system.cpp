/*
 * Answers two questions about the machine by asking the operating system, with the platform chosen
 * at compile time. The GPU check tests the software-drawing setting before it looks for a render
 * node, so the setting wins even where a GPU exists.
 */
#include "platform/system.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace kavrel::platform {

bool is_macos_arm64() {
#if defined(__APPLE__)
  int value = 0;
  size_t size = sizeof value;
  // A failed query, as on a system that doesn't know this name, counts as no.
  if (::sysctlbyname("hw.optional.arm64", &value, &size, nullptr, 0) != 0) return false;
  return value == 1;
#else
  return false;
#endif
}

namespace {

// As Mesa reads its boolean variables: anything else leaves the default (off).
bool mesa_true(const char* value) {
  if (value == nullptr) return false;
  std::string v(value);
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "1" || v == "true" || v == "yes" || v == "y";
}

}  // namespace

bool gpu_drawing_unavailable(const std::filesystem::path& dri, const char* always_software) {
  if (mesa_true(always_software)) return true;
  std::error_code ec;
  // A folder that is missing or can't be read sets ec and ends the loop, which gives true. An
  // entry renderD128 gives false; card0 alone doesn't.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

bool gpu_drawing_unavailable() {
#if defined(__linux__)
  return gpu_drawing_unavailable("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"));
#else
  return false;
#endif
}

}  // namespace kavrel::platform
