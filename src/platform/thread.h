// A thread with a stack of a chosen size, waited for at once: for work that needs a deeper
// stack than the main thread may have left.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace kavrel::platform {

struct ThreadError {
  enum class Kind { Create, Join };
  Kind kind = Kind::Create;
  std::string system_error;  // the operating system's text
};

// Runs `body` on a new thread whose stack is `stack_bytes` and waits for it to end.
// An exception escaping `body` is rethrown here.
std::expected<void, ThreadError> run_on_thread(std::size_t stack_bytes, std::function<void()> body);

}  // namespace kavrel::platform
