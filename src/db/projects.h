// The research project record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"

namespace kavrel::db {

// Scans stored without a project, and imported scans, belong to this project.
inline constexpr std::uint64_t kDefaultProjectId = 1;
// The name the default project gets when it has to be created for a scan.
inline constexpr std::string_view kDefaultProjectName = "Default";

struct Project {
  std::uint64_t id = 0;
  std::string name;
  std::string description;
  std::string created_at;
  std::string updated_at;

  bool operator==(const Project&) const = default;
};

// Keys id, name, description, created_at, updated_at in that order.
json::OrderedJson to_json(const Project& project);

}  // namespace kavrel::db
