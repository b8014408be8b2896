/*
 * Fills the database for the analytics tests through its own saving methods and turns a failed
 * write into a test failure. A scan must be made first, since its returned id is what results are
 * saved under.
 */
#include "support.h"

namespace kavrel::db::analytics_testing {

std::uint64_t DbFixture::make_scan(std::optional<std::uint64_t> project,
                                   const std::string& timestamp) {
  auto id = db().create_scan("habit tracker", {"en"}, project);
  EXPECT_TRUE(id.has_value()) << id.error().message;
  // EXPECT_TRUE does not leave the function, so a failed creation returns 0 here before the
  // missing id is read.
  if (!id) return 0;
  if (!timestamp.empty()) {
    // create_scan takes no time, so a chosen timestamp is written over the stored one.
    auto done = raw().execute("UPDATE scans SET timestamp = ?1 WHERE id = ?2", timestamp, *id);
    EXPECT_TRUE(done.has_value()) << done.error().message;
  }
  return static_cast<std::uint64_t>(*id);
}

void DbFixture::add_result(std::uint64_t scan, const std::string& keyword,
                           const std::string& language, const std::string& store,
                           std::uint8_t score) {
  auto st =
      db().save_keyword_result(scan, db::testing::bare_result(keyword, language, store, score));
  ASSERT_TRUE(st.has_value()) << st.error().message;
}

}  // namespace kavrel::db::analytics_testing
