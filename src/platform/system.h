// Facts about the machine the program runs on.
#pragma once

#include <filesystem>

namespace kavrel::platform {

// Whether this is a Mac with Apple silicon (browsers there must be started as arm64
// programs). Always false elsewhere.
bool is_macos_arm64();

// Whether every GL drawing on this machine would be done by the CPU (Mesa's software
// rasteriser): there is no DRM render node, so no GPU a program could draw with, or Mesa is
// told to draw in software (LIBGL_ALWAYS_SOFTWARE). A virtual display, a VM without a virtual
// GPU, a container. Looks at one folder and one variable: cheap enough for start-up. Linux only;
// false elsewhere.
bool gpu_drawing_unavailable();
// The same for a given device folder (normally /dev/dri) and LIBGL_ALWAYS_SOFTWARE value
// (nullptr when unset).
bool gpu_drawing_unavailable(const std::filesystem::path& dri, const char* always_software);

}  // namespace kavrel::platform
