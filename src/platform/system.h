// Facts about the machine the program runs on.
#pragma once

namespace kavrel::platform {

// Whether this is a Mac with Apple silicon (browsers there must be started as arm64
// programs). Always false elsewhere.
bool is_macos_arm64();

}  // namespace kavrel::platform
