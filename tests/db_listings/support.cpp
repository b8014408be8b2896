#include "support.h"

#include <fmt/format.h>

namespace kavrel::db::listings_testing {

std::vector<std::vector<std::string>> rows(Connection& conn, std::string_view sql) {
  std::vector<std::vector<std::string>> out;
  auto stmt = conn.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << sql << ": " << stmt.error().message;
    return out;
  }
  for (;;) {
    auto more = stmt->step();
    if (!more) {
      ADD_FAILURE() << sql << ": " << more.error().message;
      return out;
    }
    if (!*more) break;
    const Row row = stmt->row();
    std::vector<std::string> cols;
    for (int i = 0; i < row.column_count(); ++i) {
      switch (row.type(i)) {
        case ValueType::Null:
          cols.emplace_back("NULL");
          break;
        case ValueType::Integer:
          cols.push_back(std::to_string(row.raw_int(i)));
          break;
        case ValueType::Real:
          cols.push_back(fmt::format("{}", row.raw_double(i)));
          break;
        default:
          cols.emplace_back(row.raw_text(i));
      }
    }
    out.push_back(std::move(cols));
  }
  return out;
}

std::string scalar(Connection& conn, std::string_view sql) {
  auto r = rows(conn, sql);
  if (r.size() != 1 || r[0].size() != 1) {
    ADD_FAILURE() << sql << ": expected one value";
    return {};
  }
  return r[0][0];
}

void exec(Connection& conn, std::string_view sql) {
  auto st = conn.execute_batch(sql);
  ASSERT_TRUE(st.has_value()) << sql << ": " << st.error().message;
}

namespace {

// One migrated file per test process; copying it is much quicker than migrating per test.
const std::filesystem::path& template_file() {
  static test::TempDir dir("kavrel-dbl-template-");
  static const std::filesystem::path file = [] {
    auto db = Database::init(dir.path());
    EXPECT_TRUE(db.has_value()) << db.error().message;
    return dir.path() / "kavrel.db";  // closing the handle folds the log into the file
  }();
  return file;
}

}  // namespace

TestDb::TestDb() {
  const auto file = dir_.path() / "kavrel.db";
  std::filesystem::copy_file(template_file(), file);
  auto db = Database::init(dir_.path());
  EXPECT_TRUE(db.has_value()) << db.error().message;
  if (db) db_.emplace(std::move(*db));
  auto conn = Connection::open(file.string(), SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(conn.has_value()) << conn.error().message;
  if (conn) {
    EXPECT_TRUE(conn->set_busy_timeout(kBusyTimeoutMs));
    raw_.emplace(std::move(*conn));
  }
}

StoreListing sample_listing(std::string store, std::string language) {
  StoreListing l;
  l.project_id = 1;
  l.store = std::move(store);
  l.language = std::move(language);
  l.brand_name = "Habitly";
  l.app_name = "Habitly: Habit Tracker";
  l.description = "Build habits.\nKeep \"streaks\".";
  l.subtitle = "Daily routines";
  l.keywords = "habit,tracker,routine";
  l.promotional_text = "New: widgets";
  l.whats_new = "Bug fixes";
  l.short_description = "Track habits";
  l.screenshots_json = "[]";
  l.image_assets = "{}";
  l.feature_graphic = "";
  l.preview_video_url = "https://video.example/1";
  l.app_url = "";
  l.screenshot_project_id = 0;
  l.target_keywords = "[\"habit\"]";
  l.listing_group_id = 0;
  return l;
}

}  // namespace kavrel::db::listings_testing
