/*
 * Supplies migrated databases to tests and reads their rows back as text. One migrated file is
 * built per process, then copied into the folder of each TestDb, which opens the copy through
 * Database first and through a plain connection second. The row helpers work on such a connection
 * and turn a failed statement into a test failure.
 */
#include "support/db/db_fixtures.h"

#include <fmt/format.h>

namespace kavrel::db::testing {

Connection open_raw(const std::filesystem::path& file) {
  auto conn = Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(conn.has_value()) << (conn ? "" : conn.error().message);
  if (!conn) return Connection();
  // The same file is also open through Database, so a lock held there makes this connection wait
  // up to the limit instead of failing at once.
  EXPECT_TRUE(conn->set_busy_timeout(kBusyTimeoutMs));
  return std::move(*conn);
}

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
      // Rows read before the failing step are still returned.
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
          // Gives the shortest text that reads back as the same number: 0.1 becomes "0.1", where
          // std::to_string would give "0.100000".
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
  // ASSERT_TRUE leaves only this function, so the calling test carries on after a failed batch.
  ASSERT_TRUE(st.has_value()) << sql << ": " << st.error().message;
}

namespace {

const std::filesystem::path& template_file() {
  static test::TempDir dir("kavrel-db-template-");
  static const std::filesystem::path file = [] {
    auto db = Database::init(dir.path());
    EXPECT_TRUE(db.has_value()) << db.error().message;
    return dir.path() / kDatabaseFileName;  // closing the handle folds the log into the file
  }();
  return file;
}

}  // namespace

// Each early return leaves db_ or raw_ empty, which is what ready() looks at. Members are
// destroyed in reverse order, so both handles close before dir_ goes.
TestDb::TestDb() {
  std::error_code copied;
  std::filesystem::copy_file(template_file(), file(), copied);
  EXPECT_FALSE(copied) << "copy of the migrated database: " << copied.message();
  if (copied) return;
  auto db = Database::init(dir_.path());
  EXPECT_TRUE(db.has_value()) << db.error().message;
  if (!db) return;
  db_.emplace(std::move(*db));
  Connection conn = open_raw(file());
  if (conn.is_open()) raw_.emplace(std::move(conn));
}

std::uint64_t DbFixture::make_project(const std::string& name) {
  auto id = db().create_project(name, "");
  EXPECT_TRUE(id.has_value()) << id.error().message;
  return id ? static_cast<std::uint64_t>(*id) : 0;
}

KeywordResult bare_result(std::string keyword, std::string language, std::string store,
                          std::uint8_t score) {
  KeywordResult r;
  r.language = std::move(language);
  // Copies the keyword; the next line moves from it, so the order matters.
  r.english_keyword = keyword;
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  // Lower bounds are inclusive: 70 is HIGH, 69 and 40 are MEDIUM, 39 is LOW.
  r.score_label = score >= 70   ? "HIGH opportunity"
                  : score >= 40 ? "MEDIUM opportunity"
                                : "LOW opportunity";
  r.store = std::move(store);
  return r;
}

}  // namespace kavrel::db::testing
