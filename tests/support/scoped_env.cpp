/*
 * Each constructor saves the variable's old value before changing it, and the destructor puts that
 * back, so nested guards unwind in order.
 */
#include "support/scoped_env.h"

#include <stdlib.h>

namespace kavrel::test {

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  // A variable set to "" still counts as present.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace kavrel::test
