#include "support.h"

#include <fmt/format.h>

namespace kavrel::db::analytics_testing {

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
  static test::TempDir dir("kavrel-dban-template-");
  static const std::filesystem::path file = [] {
    auto db = Database::init(dir.path());
    EXPECT_TRUE(db.has_value()) << db.error().message;
    return dir.path() / "kavrel.db";  // closing the handle folds the log into the file
  }();
  return file;
}

}  // namespace

void DbFixture::SetUp() {
  const auto file = dir_.path() / "kavrel.db";
  std::filesystem::copy_file(template_file(), file);
  auto db = Database::init(dir_.path());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  db_.emplace(std::move(*db));
  auto conn = Connection::open(file.string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.has_value()) << conn.error().message;
  ASSERT_TRUE(conn->set_busy_timeout(kBusyTimeoutMs));
  raw_.emplace(std::move(*conn));
}

std::uint64_t DbFixture::make_project(const std::string& name) {
  auto id = db_->create_project(name, "");
  EXPECT_TRUE(id.has_value()) << id.error().message;
  return id ? static_cast<std::uint64_t>(*id) : 0;
}

std::uint64_t DbFixture::make_scan(std::optional<std::uint64_t> project,
                                   const std::string& timestamp) {
  auto id = db_->create_scan("habit tracker", {"en"}, project);
  EXPECT_TRUE(id.has_value()) << id.error().message;
  if (!id) return 0;
  if (!timestamp.empty()) {
    auto done = raw_->execute("UPDATE scans SET timestamp = ?1 WHERE id = ?2", timestamp, *id);
    EXPECT_TRUE(done.has_value()) << done.error().message;
  }
  return static_cast<std::uint64_t>(*id);
}

void DbFixture::add_result(std::uint64_t scan, const std::string& keyword,
                           const std::string& language, const std::string& store,
                           std::uint8_t score) {
  KeywordResult r;
  r.language = language;
  r.english_keyword = keyword;
  r.translated_keyword = keyword;
  r.opportunity_score = score;
  r.score_label = "label";
  r.store = store;
  auto st = db_->save_keyword_result(scan, r);
  ASSERT_TRUE(st.has_value()) << st.error().message;
}

}  // namespace kavrel::db::analytics_testing
