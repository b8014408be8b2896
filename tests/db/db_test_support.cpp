#include "db_test_support.h"

#include <fmt/format.h>

namespace kavrel::db::testing {

Connection open_raw(const std::filesystem::path& file) {
  auto conn = Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(conn.has_value()) << (conn ? "" : conn.error().message);
  if (!conn) return Connection();
  (void)conn->set_busy_timeout(kBusyTimeoutMs);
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

std::string describe_schema(Connection& conn) {
  std::string out;
  for (const auto& table : rows(conn,
                                "SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    const std::string& t = table[0];
    out += "table " + t + "\n";
    for (const auto& c : rows(conn, fmt::format("PRAGMA table_info({})", t))) {
      // cid, name, type, notnull, dflt_value, pk
      out += fmt::format("  {} {}{}{}{}\n", c[1], c[2], c[3] == "1" ? " NOT NULL" : "",
                         c[4] == "NULL" ? "" : " DEFAULT " + c[4], c[5] != "0" ? " PK" : "");
    }
    for (const auto& fk : rows(conn, fmt::format("PRAGMA foreign_key_list({})", t))) {
      // id, seq, table, from, to, on_update, on_delete, match
      out += fmt::format("  fk {} -> {}({}) on delete {}\n", fk[3], fk[2], fk[4], fk[6]);
    }
    for (const auto& idx :
         rows(conn, fmt::format("SELECT * FROM pragma_index_list('{}') ORDER BY name", t))) {
      // seq, name, unique, origin, partial
      std::string cols;
      for (const auto& ic : rows(conn, fmt::format("PRAGMA index_xinfo('{}')", idx[1]))) {
        // seqno, cid, name, desc, coll, key
        if (ic[5] != "1") continue;
        if (!cols.empty()) cols += ", ";
        cols += ic[2] + (ic[4] != "BINARY" ? " COLLATE " + ic[4] : "");
      }
      const bool automatic = idx[1].rfind("sqlite_autoindex_", 0) == 0;
      out += fmt::format("  {}{} ({}){}\n", idx[2] == "1" ? "unique " : "",
                         automatic ? "constraint" : "index " + idx[1], cols,
                         idx[3] == "pk" ? " pk" : "");
    }
  }
  return out;
}

namespace {

// A freshly migrated file, made once per test process: copying it is much quicker than
// running every migration (each commits on its own) for every test.
const std::filesystem::path& template_file() {
  static test::TempDir dir("kavrel-db-template-");
  static const std::filesystem::path file = [] {
    auto db = Database::init(dir.path());
    EXPECT_TRUE(db.has_value()) << db.error().message;
    return dir.path() / "kavrel.db";  // closing the handle folds the log into the file
  }();
  return file;
}

}  // namespace

void DbTest::SetUp() {
  std::filesystem::copy_file(template_file(), file());
  auto db = Database::init(dir_.path());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  db_.emplace(std::move(*db));
  raw_.emplace(open_raw(file()));
}

std::uint64_t DbTest::make_project(const std::string& name) {
  auto id = db_->create_project(name, "");
  EXPECT_TRUE(id.has_value()) << id.error().message;
  return id ? static_cast<std::uint64_t>(*id) : 0;
}

std::uint64_t DbTest::make_scan(std::optional<std::uint64_t> project, const std::string& idea) {
  auto id = db_->create_scan(idea, {"en"}, project);
  EXPECT_TRUE(id.has_value()) << id.error().message;
  return id ? static_cast<std::uint64_t>(*id) : 0;
}

KeywordResult bare_result(std::string keyword, std::string language, std::string store,
                          std::uint8_t score) {
  KeywordResult r;
  r.language = std::move(language);
  r.english_keyword = keyword;
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  r.score_label = score >= 70   ? "HIGH opportunity"
                  : score >= 40 ? "MEDIUM opportunity"
                                : "LOW opportunity";
  r.store = std::move(store);
  return r;
}

}  // namespace kavrel::db::testing
