/*
 * Wraps SQLite handles in move-only owners and turns its return codes into Error values. A
 * Connection compiles SQL into a Statement, which is bound, then stepped, and each step exposes
 * the current values through a Row; a Transaction brackets writes on a Connection. Engine failures
 * pass through error_from_handle, which reads the connection's latest error, so it must run before
 * another call on that connection replaces it. Text read as std::string is checked for valid UTF-8
 * on the way out and repaired if needed.
 */
#include "db/sqlite.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>

#include "logging/log.h"
#include "text/text.h"

namespace kavrel::db {

std::string_view type_name(ValueType type) {
  switch (type) {
    case ValueType::Null:
      return "Null";
    case ValueType::Integer:
      return "Integer";
    case ValueType::Real:
      return "Real";
    case ValueType::Text:
      return "Text";
    case ValueType::Blob:
      return "Blob";
  }
  return "Null";
}

Error Error::no_rows() { return Error{ErrorKind::NoRows, 0, "Query returned no rows"}; }

Error Error::sqlite(int code, std::string message) {
  if (message.empty()) {
    // Without a message from the connection, name the code the way SQLite describes it.
    message = fmt::format("Error code {}: {}", code, sqlite3_errstr(code));
  }
  return Error{ErrorKind::Sqlite, code, std::move(message)};
}

namespace {

Error error_from_handle(sqlite3* db, int rc) {
  // SQLite leaves the handle null when it cannot allocate a connection; the return code is then
  // all there is to describe.
  if (db == nullptr) return Error::sqlite(rc, {});
  const int code = sqlite3_extended_errcode(db);
  const char* msg = sqlite3_errmsg(db);
  // The connection's code is the reliable one once extended codes are on; fall back to
  // the returned code where the connection has none.
  Error error = Error::sqlite(code != SQLITE_OK ? code : rc, msg ? msg : "");
  // A write refused because the file or its folder is read-only says where that is.
  const char* file = sqlite3_db_filename(db, "main");
  // primary_code() keeps the low byte, so extended forms match too: 1032 & 0xff is 8,
  // SQLITE_READONLY. In-memory and temporary databases have an empty file name and get no folder
  // note.
  if (error.primary_code() == SQLITE_READONLY && file != nullptr && file[0] != '\0') {
    // For /data/app.db the message ends in "(/data is read-only)"; a bare file name has no parent
    // and shows as ".".
    std::string folder = std::filesystem::path(file).parent_path().string();
    error.message += " (" + (folder.empty() ? std::string(".") : folder) + " is read-only)";
  }
  return error;
}

// The description of an invalid UTF-8 text in the form that callers of this layer show:
// where the valid prefix ends and how long the bad sequence is.
std::optional<std::string> utf8_problem(std::string_view s) {
  // Plain char may be signed, which would make the comparisons with values from 0x80 up fail.
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto cont = [&](std::size_t k) { return k < n && (b[k] & 0xC0) == 0x80; };
  // The index i moves on only after a whole valid sequence, so in both messages it is the start of
  // the faulty one. The bytes "ab" followed by FF give 1 byte from index 2.
  auto bad = [&](std::size_t len) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, i);
  };
  auto incomplete = [&] { return fmt::format("incomplete utf-8 byte sequence from index {}", i); };
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int width = 0;
    // C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80 to BF
    // are continuation bytes. All of these keep width 0.
    if (c >= 0xC2 && c <= 0xDF)
      width = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      width = 3;
    else if (c >= 0xF0 && c <= 0xF4)
      width = 4;
    if (width == 0) return bad(1);
    // Running out of input counts as incomplete only while the bytes so far are valid: E2 82 at
    // the end is incomplete, but E2 28 is an invalid sequence of 1 byte.
    if (i + 1 >= n) return incomplete();
    const unsigned char c1 = b[i + 1];
    if (width == 2) {
      if ((c1 & 0xC0) != 0x80) return bad(1);
      i += 2;
      continue;
    }
    bool second_ok = false;
    if (width == 3) {
      // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
      // encode a surrogate (U+D800 to U+DFFF).
      if (c == 0xE0)
        second_ok = c1 >= 0xA0 && c1 <= 0xBF;
      else if (c == 0xED)
        second_ok = c1 >= 0x80 && c1 <= 0x9F;
      else
        second_ok = (c1 & 0xC0) == 0x80;
    } else {
      // After F0, a second byte below 90 would be overlong; after F4, one above 8F would go beyond
      // U+10FFFF.
      if (c == 0xF0)
        second_ok = c1 >= 0x90 && c1 <= 0xBF;
      else if (c == 0xF4)
        second_ok = c1 >= 0x80 && c1 <= 0x8F;
      else
        second_ok = (c1 & 0xC0) == 0x80;
    }
    if (!second_ok) return bad(1);
    if (i + 2 >= n) return incomplete();
    if (!cont(i + 2)) return bad(2);
    if (width == 3) {
      i += 3;
      continue;
    }
    if (i + 3 >= n) return incomplete();
    // The length covers the valid start of the sequence: F0 9F 98 41 is reported as 3 bytes, and
    // the 41 is not part of it.
    if (!cont(i + 3)) return bad(3);
    i += 4;
  }
  return std::nullopt;
}

}  // namespace

// ---- Row ---------------------------------------------------------------------------------

int Row::column_count() const { return sqlite3_column_count(stmt_); }

// The view points into memory owned by the statement, so it must not outlive it.
std::string_view Row::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

// Ask for the type before using a raw accessor: once SQLite has converted a column's value, its
// reported type is undefined.
ValueType Row::type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return ValueType::Integer;
    case SQLITE_FLOAT:
      return ValueType::Real;
    case SQLITE_TEXT:
      return ValueType::Text;
    case SQLITE_BLOB:
      return ValueType::Blob;
    default:
      return ValueType::Null;
  }
}

std::int64_t Row::raw_int(int index) const { return sqlite3_column_int64(stmt_, index); }
double Row::raw_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string_view Row::raw_text(int index) const {
  // The text call comes first because it may convert the value, and the byte count must describe
  // the converted form. Taking the length from SQLite also keeps embedded NUL bytes. The view is
  // valid only until the statement steps, resets or is finalized.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int len = sqlite3_column_bytes(stmt_, index);
  return p ? std::string_view(p, static_cast<std::size_t>(len)) : std::string_view();
}

// For an expression such as COUNT(*), the table and row stay empty and the column is the result
// column's name.
Row::RowOrigin Row::origin(int index) const {
  RowOrigin out;
  const char* table = sqlite3_column_table_name(stmt_, index);
  const char* column = sqlite3_column_origin_name(stmt_, index);
  out.table = table ? table : "";
  out.column = column ? column : std::string(column_name(index));
  if (table == nullptr) return out;
  // The row is named by its table's id when the query reads that too.
  for (int i = 0; i < column_count(); ++i) {
    const char* other_table = sqlite3_column_table_name(stmt_, i);
    const char* other_column = sqlite3_column_origin_name(stmt_, i);
    // The comparison uses the names in the table, not the aliases of the query, so "id AS key" is
    // still found. The first match wins.
    if (other_table && other_column && std::strcmp(other_table, table) == 0 &&
        std::strcmp(other_column, "id") == 0 && type(i) == ValueType::Integer) {
      out.row = std::to_string(raw_int(i));
      break;
    }
  }
  return out;
}

Error Row::invalid_type(int index, ValueType found) const {
  return Error{ErrorKind::InvalidColumnType, 0,
               fmt::format("Invalid column type {} at index: {}, name: {}", type_name(found), index,
                           column_name(index))};
}

// Row::get runs this first, because SQLite's column functions give undefined results for an index
// out of range.
Status Row::check_index(int index) const {
  if (index < 0 || index >= column_count()) {
    return std::unexpected(
        Error{ErrorKind::InvalidColumnIndex, 0, fmt::format("Invalid column index: {}", index)});
  }
  return {};
}

namespace detail {

// A stored -1 read as an unsigned id from column 0 gives "Integer -1 out of range at index 0".
Error out_of_range(int index, std::int64_t value) {
  return Error{ErrorKind::OutOfRange, 0,
               fmt::format("Integer {} out of range at index {}", value, index)};
}

Result<std::string> read_text(const Row& row, int index) {
  const ValueType t = row.type(index);
  // SQLite would turn a number into text on request; checking the class first makes a number, blob
  // or NULL an error instead.
  if (t != ValueType::Text) return std::unexpected(row.invalid_type(index, t));
  const std::string_view text = row.raw_text(index);
  if (auto problem = utf8_problem(text)) {
    // A row written by an older build or another tool: one damaged value must not hide
    // every other row of a listing, so it reads with U+FFFD in place of the bad bytes.
    const Row::RowOrigin origin = row.origin(index);
    LOG_WARN("kavrel::db", "stored text is not valid UTF-8, read with replacement characters",
             logging::field("table", origin.table), logging::field("row", origin.row),
             logging::field("column", origin.column), logging::field("problem", *problem));
    // Only the returned copy is repaired. The stored bytes stay as they are, so each later read
    // logs the warning again.
    return text::from_utf8_lossy(text);
  }
  // Copied because SQLite's buffer does not survive the next step.
  return std::string(text);
}

}  // namespace detail

// ---- Statement ---------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-move would finalize the statement and leave the object empty.
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Error Statement::last_error(int rc) const { return error_from_handle(db_, rc); }

// This is the highest parameter number, not the count of placeholders: a query using ?1 twice
// needs one value.
int Statement::parameter_count() const { return stmt_ ? sqlite3_bind_parameter_count(stmt_) : 0; }

// SQLite reads an unbound parameter as NULL without complaint, so too few arguments would
// otherwise go unnoticed.
Status Statement::check_parameter_count(std::size_t given) const {
  const auto needed = static_cast<std::size_t>(parameter_count());
  if (given != needed) {
    return std::unexpected(
        Error{ErrorKind::InvalidParameterCount, 0,
              fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given,
                          needed)});
  }
  return {};
}

// Indexes start at 1, here and in the other overloads. SQLite refuses a bind on a statement that
// has been stepped and not reset.
Status Statement::bind(int index, std::nullptr_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

Status Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

Status Statement::bind(int index, std::uint64_t value) {
  // 9223372036854775807 still fits; 9223372036854775808 would turn negative in the cast below, so
  // it is refused.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(
        Error{ErrorKind::ToSqlConversion, 0, "out of range integral type conversion attempted"});
  }
  return bind(index, static_cast<std::int64_t>(value));
}

Status Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may go away
// before the statement runs.
Status Statement::bind(int index, std::string_view value) {
  const int rc =
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error err = last_error(rc);
  // Leave the statement ready for another run; the error above is already taken.
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(err));
}

// Bound values survive a reset. SQLite's reset repeats the error of a failed last step, but step()
// has already reset the statement in that case.
Status Statement::reset() {
  const int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

Result<std::size_t> Statement::execute() {
  auto more = step();
  if (!more) return std::unexpected(std::move(more.error()));
  if (*more) {
    // Ends the half-finished run, so the statement does not keep its read open.
    sqlite3_reset(stmt_);
    return std::unexpected(Error{ErrorKind::ExecuteReturnedResults, 0,
                                 "Execute returned results - did you mean to call query?"});
  }
  // Means something only after an INSERT, UPDATE or DELETE. It leaves out rows changed by
  // triggers, and is 0 when no row matched.
  return static_cast<std::size_t>(sqlite3_changes64(db_));
}

// ---- Connection --------------------------------------------------------------------------

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// close_v2 tolerates statements that are still alive: SQLite keeps the connection's resources
// until the last of them is finalized.
Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

Error Connection::last_error(int rc) const { return error_from_handle(db_, rc); }

Result<Connection> Connection::open(const std::string& path, int flags) {
  // c_str() would end at the NUL and open a file with a shorter name than the one asked for.
  if (const auto nul = path.find('\0'); nul != std::string::npos) {
    return std::unexpected(
        Error{ErrorKind::InvalidPath, 0,
              fmt::format("nul byte found in provided data at position: {}", nul)});
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message, so the
    // error is read before the handle is closed, and it must be closed here because no Connection
    // takes it over.
    Error err = error_from_handle(db, rc);
    if (err.code == SQLITE_OK) err = Error::sqlite(rc, {});
    sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  return Connection(db);
}

Status Connection::set_extended_result_codes(bool on) {
  const int rc = sqlite3_extended_result_codes(db_, on ? 1 : 0);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

// SQLite retries a locked database for up to this long before it reports SQLITE_BUSY; zero or less
// turns the waiting off.
Status Connection::set_busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

// SQLite answers 1 for read-only, 0 for writable and -1 for an unknown database name, hence the
// comparison with 1.
bool Connection::read_only() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a NUL. SQL holding only white space
  // or comments succeeds with a null statement, for which parameter_count() gives 0.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return std::unexpected(last_error(rc));
  }
  return Statement(db_, stmt);
}

// Stops at the first failing statement. What ran before it stays in effect unless the caller has a
// transaction open to undo it.
Status Connection::execute_batch(std::string_view sql) {
  const char* cursor = sql.data();
  const char* end = sql.data() + sql.size();
  while (cursor < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Each statement is compiled only after the one before has run, so a later one can use a table
    // that an earlier one created.
    const int rc = sqlite3_prepare_v2(db_, cursor, static_cast<int>(end - cursor), &raw, &tail);
    if (rc != SQLITE_OK) {
      if (raw) sqlite3_finalize(raw);
      return std::unexpected(last_error(rc));
    }
    if (raw == nullptr) break;  // only white space or comments were left
    // Takes ownership of the raw handle, so it is finalized at the end of each pass and on the
    // early return.
    Statement stmt(db_, raw);
    for (;;) {
      auto more = stmt.step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
    }
    cursor = tail;
  }
  return {};
}

// ---- Transaction -------------------------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& conn) {
  // When the lock cannot be had, the error returns before a Transaction exists, so there is
  // nothing to roll back.
  if (auto st = conn.execute_batch("BEGIN IMMEDIATE"); !st) return std::unexpected(st.error());
  return Transaction(conn);
}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
  // A transaction already committed or rolled back reports success and does nothing.
  if (conn_ == nullptr) return {};
  if (auto st = conn_->execute_batch("COMMIT"); !st) return st;
  // Clearing the pointer is what stops the destructor from rolling back.
  conn_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (conn_ == nullptr) return;
  // Some errors (a full disk, an I/O error) end the transaction inside SQLite already; a
  // ROLLBACK then would only fail.
  if (sqlite3_get_autocommit(conn_->handle()) == 0) (void)conn_->execute_batch("ROLLBACK");
  // Cleared even if the ROLLBACK failed, so the destructor does not try it again after an explicit
  // call.
  conn_ = nullptr;
}

// Kept per connection and replaced by each successful insert, so read it before the next one; it
// is 0 if there has been none.
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::size_t Connection::changes() const { return static_cast<std::size_t>(sqlite3_changes64(db_)); }

}  // namespace kavrel::db
