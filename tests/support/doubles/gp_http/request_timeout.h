// A shorter Google Play request time-out for one test, through the test hook of gp_http.
#pragma once

#include <chrono>

#include "gp_http/client.h"

namespace kavrel::gp_http {

// Sets the time-out for the lifetime of the guard, then restores the previous one.
class ScopedGpRequestTimeout {
 public:
  explicit ScopedGpRequestTimeout(std::chrono::milliseconds timeout)
      : previous_(gp_request_timeout()) {
    set_gp_request_timeout(timeout);
  }
  ~ScopedGpRequestTimeout() { set_gp_request_timeout(previous_); }
  ScopedGpRequestTimeout(const ScopedGpRequestTimeout&) = delete;
  ScopedGpRequestTimeout& operator=(const ScopedGpRequestTimeout&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace kavrel::gp_http
