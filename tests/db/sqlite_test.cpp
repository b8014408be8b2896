// The SQLite wrapper: binding, reading by storage class, and the error texts that reach
// users unchanged.

#include "db/sqlite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "logging/capture.h"
#include "support/temp_dir.h"

namespace kavrel::db {
namespace {

Connection memory() {
  // Each ":memory:" connection has a database of its own that ends with it, so tests share no
  // tables. Extended result codes are switched on below because the error tests compare a specific
  // code such as SQLITE_CONSTRAINT_UNIQUE.
  auto conn = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(conn.has_value());
  (void)conn->set_extended_result_codes(true);
  return std::move(*conn);
}

// Reads the single column of `select` as T.
template <class T>
Result<T> read_as(Connection& conn, std::string_view select) {
  // A conversion error from get<T> leaves through the same Result as an engine error or a missing
  // row, so callers check one place.
  return conn.query_row(select, [](const Row& row) { return row.get<T>(0); });
}

TEST(SqliteRead, TypesAndErrorTexts) {
  Connection conn = memory();
  // One row holds every storage class. The column names matter too, since the error texts quote
  // them.
  ASSERT_TRUE(
      conn.execute_batch("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n INTEGER);"
                         "INSERT INTO t VALUES (-5, 2.5, 'hé', x'0102', NULL);"));

  EXPECT_EQ(read_as<std::int64_t>(conn, "SELECT i FROM t").value(), -5);
  EXPECT_EQ(read_as<double>(conn, "SELECT i FROM t").value(), -5.0);  // integers widen
  EXPECT_EQ(read_as<double>(conn, "SELECT r FROM t").value(), 2.5);
  EXPECT_EQ(read_as<std::string>(conn, "SELECT s FROM t").value(), "hé");
  EXPECT_EQ(read_as<std::vector<std::uint8_t>>(conn, "SELECT b FROM t").value(),
            (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(read_as<std::optional<std::string>>(conn, "SELECT n FROM t").value(), std::nullopt);
  EXPECT_EQ(read_as<std::optional<std::int64_t>>(conn, "SELECT i FROM t").value(), -5);

  // Success becomes "<ok>", so a read that should have failed shows up as a text mismatch and
  // error() is not called on a good result.
  auto message = [](auto r) { return r ? std::string("<ok>") : r.error().message; };
  EXPECT_EQ(message(read_as<std::uint64_t>(conn, "SELECT i FROM t")),
            "Integer -5 out of range at index 0");
  // Each value lies one past the limit of its type: 255 for std::uint8_t, and 2147483647 for
  // std::int32_t below.
  EXPECT_EQ(message(read_as<std::uint8_t>(conn, "SELECT 256")),
            "Integer 256 out of range at index 0");
  EXPECT_EQ(message(read_as<std::int32_t>(conn, "SELECT 2147483648")),
            "Integer 2147483648 out of range at index 0");
  EXPECT_EQ(message(read_as<std::string>(conn, "SELECT n FROM t")),
            "Invalid column type Null at index: 0, name: n");
  // The message quotes the alias, not the name of the underlying column.
  EXPECT_EQ(message(read_as<std::string>(conn, "SELECT i AS count FROM t")),
            "Invalid column type Integer at index: 0, name: count");
  // Widening works one way: an integer reads as a double, but 2.5 is not cut down to an integer.
  EXPECT_EQ(message(read_as<std::int64_t>(conn, "SELECT r FROM t")),
            "Invalid column type Real at index: 0, name: r");
  EXPECT_EQ(message(read_as<double>(conn, "SELECT s FROM t")),
            "Invalid column type Text at index: 0, name: s");
  EXPECT_EQ(message(read_as<std::string>(conn, "SELECT b FROM t")),
            "Invalid column type Blob at index: 0, name: b");
  EXPECT_EQ(message(read_as<std::string>(conn, "SELECT i FROM t WHERE i > 0")),
            "Query returned no rows");
  {
    // Text that is not UTF-8 (written by another tool) reads lossily, with a warning that
    // says where it is stored.
    logging::CaptureGuard logs;
    // The byte ff becomes U+FFFD, which is EF BF BD in UTF-8. The expected literal is split
    // because B is a hex digit and would otherwise be taken into the escape before it.
    EXPECT_EQ(read_as<std::string>(conn, "SELECT CAST(x'41ff42' AS TEXT)").value(),
              "A\xEF\xBF\xBD"
              "B");
    // The bytes e2 82 begin a three-byte character that is cut off. They give one replacement
    // character together, not one each.
    EXPECT_EQ(read_as<std::string>(conn, "SELECT CAST(x'41e282' AS TEXT)").value(),
              "A\xEF\xBF\xBD");
    auto warning = logs.find("stored text is not valid UTF-8, read with replacement characters");
    ASSERT_TRUE(warning);
    // This describes the first read: its single bad byte ff stands at index 1, after the "A".
    EXPECT_EQ(warning->field("problem"), "invalid utf-8 sequence of 1 bytes from index 1");
    EXPECT_EQ(warning->level, logging::Level::Warn);

    // An INTEGER PRIMARY KEY is the rowid, so the row=7 expected in the log is this id. Row 8 is
    // valid and reads unchanged.
    ASSERT_TRUE(
        conn.execute_batch("CREATE TABLE d (id INTEGER PRIMARY KEY, name TEXT);"
                           "INSERT INTO d VALUES (7, CAST(x'ff' AS TEXT)), (8, 'fine');"));
    auto names = conn.query_all("SELECT name, id FROM d ORDER BY id",
                                [](const Row& row) { return row.get<std::string>(0); });
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"\xEF\xBF\xBD", "fine"}));
    EXPECT_TRUE(logs.contains("table=d row=7 column=name"));
  }

  auto no_rows = read_as<std::string>(conn, "SELECT s FROM t WHERE 0");
  ASSERT_FALSE(no_rows);
  // The kind lets callers tell an empty result from other failures without comparing texts.
  EXPECT_EQ(no_rows.error().kind, ErrorKind::NoRows);

  // The result has one column, so index 3 is an error and does not read as NULL.
  auto beyond = conn.query_row("SELECT i FROM t", [](const Row& row) { return row.get<int>(3); });
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, "Invalid column index: 3");
}

TEST(SqliteRead, ColumnsReportsTheFirstFailingColumn) {
  Connection conn = memory();
  // The types match the columns in order from index 0. The NULL is accepted because its type is
  // optional.
  auto ok = conn.query_row("SELECT 1, 'a', NULL", [](const Row& row) {
    return row.columns<int, std::string, std::optional<double>>();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, std::make_tuple(1, std::string("a"), std::optional<double>()));

  // Two columns cannot be read: NULL as a string and -1 as unsigned. The error names index 1, the
  // leftmost of them.
  auto bad = conn.query_row("SELECT 1, NULL AS x, -1 AS y", [](const Row& row) {
    return row.columns<int, std::string, std::uint32_t>();
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid column type Null at index: 1, name: x");
}

TEST(SqliteBind, UnsignedAboveSignedRangeIsRefusedBeforeAnythingRuns) {
  Connection conn = memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER)"));
  // SQLite integers are signed 64-bit, so the largest value that can be bound is
  // 9223372036854775807. One more is refused by the conversion, hence the kind ToSqlConversion and
  // not an engine error.
  constexpr auto max_signed = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

  auto fits = conn.execute("INSERT INTO t (v) VALUES (?1)", max_signed);
  ASSERT_TRUE(fits) << fits.error().message;
  auto too_big = conn.execute("INSERT INTO t (v) VALUES (?1)", max_signed + 1);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, ErrorKind::ToSqlConversion);
  EXPECT_EQ(too_big.error().message, "out of range integral type conversion attempted");

  // One row means that the refused value was not stored in wrapped form, for example as a negative
  // number.
  auto count = read_as<std::int64_t>(conn, "SELECT COUNT(*) FROM t");
  EXPECT_EQ(count.value(), 1);
  EXPECT_EQ(read_as<std::uint64_t>(conn, "SELECT v FROM t").value(), max_signed);
}

TEST(SqliteBind, ValuesAreBoundNeverSpliced) {
  Connection conn = memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (s TEXT, n INTEGER, r REAL)"));
  // Spliced into the INSERT, this text would close the literal and the value list, then drop the
  // table that the reads below need.
  const std::string hostile = "x'); DROP TABLE t; --";
  // A bare std::nullopt binds NULL, and an optional with a value binds that value.
  ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (?1, ?2, ?3)", hostile, std::nullopt,
                           std::optional<double>(0.5)));
  EXPECT_EQ(read_as<std::string>(conn, "SELECT s FROM t").value(), hostile);
  EXPECT_EQ(read_as<std::optional<int>>(conn, "SELECT n FROM t").value(), std::nullopt);
  EXPECT_EQ(read_as<double>(conn, "SELECT r FROM t").value(), 0.5);
  // Text with an embedded NUL keeps its full length.
  ASSERT_TRUE(conn.execute("UPDATE t SET s = ?1", std::string("a\0b", 3)));
  // The length 3 is given because building from a plain literal would stop at the NUL. Binding and
  // reading must both carry the length for this to hold.
  EXPECT_EQ(read_as<std::string>(conn, "SELECT s FROM t").value(), std::string("a\0b", 3));
}

TEST(SqliteBind, ParameterCountMustMatch) {
  Connection conn = memory();
  // SQLite treats an unbound parameter as NULL, so without this check the mistake would go
  // unnoticed. The statement is also a SELECT, and the expected text shows that the count is
  // checked before execute objects to rows.
  auto r = conn.execute("SELECT ?1, ?2", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Wrong number of parameters passed to query. Got 1, needed 2");
}

TEST(SqliteErrors, EngineErrorsCarryTheirMessageAndCode) {
  Connection conn = memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (k TEXT UNIQUE NOT NULL)"));
  ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (?1)", "a"));
  auto dup = conn.execute("INSERT INTO t VALUES (?1)", "a");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: t.k");
  // The extended code is 2067, that is 19 + 8 * 256, where 19 is the plain SQLITE_CONSTRAINT. So
  // is_constraint has to recognise extended codes as well.
  EXPECT_TRUE(dup.error().is_constraint());
  EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_UNIQUE);

  // The missing table is reported by prepare, before anything is stepped.
  auto bad_sql = conn.prepare("SELECT * FROM missing");
  ASSERT_FALSE(bad_sql);
  EXPECT_EQ(bad_sql.error().message, "no such table: missing");

  // A statement that yields a row is an error for execute, with a kind of its own; rows are read
  // through the query calls.
  auto rows_from_execute = conn.execute("SELECT k FROM t");
  ASSERT_FALSE(rows_from_execute);
  EXPECT_EQ(rows_from_execute.error().kind, ErrorKind::ExecuteReturnedResults);

  // A failed statement in a batch stops the batch; the statements before it stay done.
  auto batch = conn.execute_batch(
      "INSERT INTO t VALUES ('b'); INSERT INTO t VALUES (NULL); "
      "INSERT INTO t VALUES ('c');");
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message, "NOT NULL constraint failed: t.k");
  // The rows are 'a' from above and 'b' from the batch; 'c' came after the failure and did not
  // run.
  EXPECT_EQ(read_as<std::int64_t>(conn, "SELECT COUNT(*) FROM t").value(), 2);
}

TEST(SqliteOpen, PathWithNulByteIsRefused) {
  // The length 11 keeps the part after the NUL: six characters, the NUL at index 6, then four
  // more. SQLite takes the path as a C string, which would end at "/tmp/a" and name another file.
  auto conn = Connection::open(std::string("/tmp/a\0b.db", 11), SQLITE_OPEN_READWRITE);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message, "nul byte found in provided data at position: 6");
}

TEST(SqliteStatement, CollectAndOptionalRow) {
  Connection conn = memory();
  ASSERT_TRUE(
      conn.execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  auto all =
      conn.query_all("SELECT v FROM t ORDER BY v", [](const Row& r) { return r.get<int>(0); });
  EXPECT_EQ(all.value(), (std::vector<int>{1, 2, 3}));

  // The first row that fails ends the list: no partial result.
  auto failing = conn.query_all("SELECT CASE v WHEN 2 THEN 'x' ELSE v END FROM t",
                                [](const Row& r) { return r.get<int>(0); });
  ASSERT_FALSE(failing);
  // Without an alias SQLite uses the expression text as the column name.
  EXPECT_EQ(failing.error().message,
            "Invalid column type Text at index: 0, name: CASE v WHEN 2 THEN 'x' ELSE v END");

  auto stmt = conn.prepare("SELECT v FROM t WHERE v = ?1");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind_all(7));
  // No row is a success holding nullopt here, whereas query_row reports the same case as a NoRows
  // error.
  auto none = stmt->optional_row([](const Row& r) { return r.get<int>(0); });
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

// ---- transactions -------------------------------------------------------------------------

std::int64_t count(Connection& conn) {
  // Inside an open transaction this also counts the rows that the same connection has not
  // committed yet.
  return read_as<std::int64_t>(conn, "SELECT COUNT(*) FROM t").value();
}

TEST(SqliteTransaction, CommitKeepsAndEveryOtherWayOutUndoes) {
  Connection conn = memory();
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (k TEXT UNIQUE NOT NULL)"));
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx) << tx.error().message;
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('kept')"));
    ASSERT_TRUE(tx->commit());
    EXPECT_TRUE(tx->commit());  // a second commit has nothing left to do
  }
  {
    // Left unfinished, as an early return on an error leaves it.
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('a')"));
    // The failed insert undoes only itself and leaves the transaction open. The row 'a' is still
    // pending and goes when tx leaves scope.
    ASSERT_FALSE(conn.execute("INSERT INTO t VALUES (NULL)"));
  }
  EXPECT_EQ(count(conn), 1);
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('b')"));
    tx->rollback();
    // The row is gone at once, while tx is still in scope.
    EXPECT_EQ(count(conn), 1);
    // Already ended: neither a commit nor the end of scope touches what follows.
    ASSERT_TRUE(tx->commit());
    // This runs outside any transaction and is kept at once. A second rollback at the end of scope
    // would have nothing to undo, so the count becomes 2: 'kept' and 'outside'.
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('outside')"));
  }
  EXPECT_EQ(count(conn), 2);
  // Moving hands the transaction over: it ends once, where the new owner leaves scope.
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('moved')"));
    Transaction owner = std::move(*tx);
    // Autocommit 0 means a transaction is open, so the move did not end it. Nobody commits it, so
    // owner rolls 'moved' back and the count stays at 2.
    EXPECT_EQ(sqlite3_get_autocommit(conn.handle()), 0);
  }
  EXPECT_EQ(sqlite3_get_autocommit(conn.handle()), 1);
  EXPECT_EQ(count(conn), 2);
  // Transactions do not nest: a second BEGIN inside one is SQLite's error.
  auto outer = Transaction::begin(conn);
  ASSERT_TRUE(outer);
  auto inner = Transaction::begin(conn);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().message, "cannot start a transaction within a transaction");
}

// The write lock is taken when the transaction begins, not at its first write: a second
// connection cannot begin one meanwhile (it waits its busy timeout, here none), and the first
// never meets a lock error half-way.
TEST(SqliteTransaction, BeginTakesTheWriteLock) {
  // Separate ":memory:" connections would not share a database, so a lock conflict needs a file.
  // The directory is declared before the connections and is therefore destroyed after they close.
  test::TempDir dir("kavrel-db-");
  const std::string file = (dir / "t.db").string();
  auto open = [&] {
    auto conn = Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(conn);
    (void)conn->set_extended_result_codes(true);
    return std::move(*conn);
  };
  Connection first = open();
  Connection second = open();
  // In WAL mode readers are not blocked by a writer, which the count through the second connection
  // relies on. The mode is stored in the file, so it holds for both connections.
  ASSERT_TRUE(first.execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t (k TEXT)"));
  {
    auto tx = Transaction::begin(first);
    ASSERT_TRUE(tx);
    auto blocked = Transaction::begin(second);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().is_busy());
    EXPECT_EQ(blocked.error().message, "database is locked");
    // Reading goes on beside it.
    EXPECT_EQ(count(second), 0);
    ASSERT_TRUE(first.execute("INSERT INTO t VALUES ('x')"));
    ASSERT_TRUE(tx->commit());
  }
  // The commit released the lock. The earlier failed begin left no transaction open on the second
  // connection, or this would fail as a nested one.
  auto after = Transaction::begin(second);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(count(second), 1);
}

}  // namespace
}  // namespace kavrel::db
