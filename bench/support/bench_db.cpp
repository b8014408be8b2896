/*
 * Sets up a database in its own new folder, aborting on failure, and closes it before deleting
 * that folder.
 */
#include "support/bench_db.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace kavrel::bench {

std::filesystem::path make_temp_dir() {
  const char* parent = std::getenv("KAVREL_BENCH_DIR");
  std::string pattern = std::string(parent ? parent : "/tmp") + "/kavrel-bench-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the real path.
  check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
  return pattern;
}

TempDatabase::TempDatabase(bool keep_when_asked)
    : dir(make_temp_dir()), keep_when_asked_(keep_when_asked) {
  auto opened = db::Database::init(dir);
  check(opened.has_value(), "init");
  db.emplace(std::move(*opened));
}

TempDatabase::~TempDatabase() {
  // Closed by hand, since members are destroyed only after this body has removed the folder.
  db.reset();
  // Any non-empty value counts, even 0.
  if (const char* keep = std::getenv("KAVREL_BENCH_KEEP"); keep_when_asked_ && keep && *keep) {
    std::fprintf(stderr, "database kept in %s\n", dir.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace kavrel::bench
