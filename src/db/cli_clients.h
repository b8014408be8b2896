// Registered command-line clients. The one-time-password secrets live in the keychain
// under `keychain_ref`; the table only names them.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.h"

namespace kavrel::db {

struct CliClient {
  std::uint64_t id = 0;
  std::string name;
  std::string keychain_ref;
  std::uint64_t last_used_step = 0;  // last accepted time step; 0 before first use
  std::string created_at;

  bool operator==(const CliClient&) const = default;
};

// Keys id, name, keychain_ref, last_used_step, created_at in that order.
json::OrderedJson to_json(const CliClient& client);

}  // namespace kavrel::db
