// Helpers shared by the source files of the database module; not part of its public face.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace kavrel::db::internal {

// Makes sure the default project (id 1) exists before a row that points to it is
// written: a fresh database has no project, and every scan stored without one (and every
// imported scan) would otherwise fail on the foreign key. Call it with the lock held.
Status ensure_default_project(Connection& conn);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace kavrel::db::internal
