/*
 * Turns a live database schema into stable text and creates scans for the tests. The description
 * walks the tables by name and, for each one, appends its columns, then its foreign keys, then its
 * indexes, so two databases can be compared as strings. The scan helper reports a failed creation
 * as a test failure and still returns a value.
 */
#include "db_test_support.h"

#include <fmt/format.h>

namespace kavrel::db::testing {

std::string describe_schema(Connection& conn) {
  std::string out;
  for (const auto& table : rows(conn,
                                "SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    const std::string& t = table[0];
    out += "table " + t + "\n";
    // A column without a default and one declared DEFAULT NULL both read as "NULL" here, so
    // neither prints a default.
    for (const auto& c : rows(conn, fmt::format("PRAGMA table_info({})", t))) {
      // cid, name, type, notnull, dflt_value, pk
      out += fmt::format("  {} {}{}{}{}\n", c[1], c[2], c[3] == "1" ? " NOT NULL" : "",
                         c[4] == "NULL" ? "" : " DEFAULT " + c[4], c[5] != "0" ? " PK" : "");
    }
    for (const auto& fk : rows(conn, fmt::format("PRAGMA foreign_key_list({})", t))) {
      // id, seq, table, from, to, on_update, on_delete, match
      out += fmt::format("  fk {} -> {}({}) on delete {}\n", fk[3], fk[2], fk[4], fk[6]);
    }
    // Sorting by name keeps the order in which named indexes were created out of the text.
    for (const auto& idx :
         rows(conn, fmt::format("SELECT * FROM pragma_index_list('{}') ORDER BY name", t))) {
      // seq, name, unique, origin, partial
      std::string cols;
      // index_xinfo also lists columns the index merely carries, such as the rowid; only those
      // with key = 1 belong to the index key.
      for (const auto& ic : rows(conn, fmt::format("PRAGMA index_xinfo('{}')", idx[1]))) {
        // seqno, cid, name, desc, coll, key
        if (ic[5] != "1") continue;
        if (!cols.empty()) cols += ", ";
        cols += ic[2] + (ic[4] != "BINARY" ? " COLLATE " + ic[4] : "");
      }
      // SQLite makes up these names for indexes behind UNIQUE and PRIMARY KEY constraints, so the
      // text says "constraint" instead.
      const bool automatic = idx[1].rfind("sqlite_autoindex_", 0) == 0;
      out += fmt::format("  {}{} ({}){}\n", idx[2] == "1" ? "unique " : "",
                         automatic ? "constraint" : "index " + idx[1], cols,
                         idx[3] == "pk" ? " pk" : "");
    }
  }
  return out;
}

std::uint64_t DbTest::make_scan(std::optional<std::uint64_t> project, const std::string& idea) {
  auto id = db().create_scan(idea, {"en"}, project);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // The error is read only when the check fails.
  EXPECT_TRUE(id.has_value()) << id.error().message;
  return id ? static_cast<std::uint64_t>(*id) : 0;
}

}  // namespace kavrel::db::testing
