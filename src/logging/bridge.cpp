#include <atomic>

// The claim lives in the core so that every module that brings GLib shares it.

namespace kavrel::logging::detail {

bool claim_glib_bridge() {
  static std::atomic<bool> claimed{false};
  return !claimed.exchange(true);
}

}  // namespace kavrel::logging::detail
