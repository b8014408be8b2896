// A thin owner of the SQLite C interface: one connection, prepared statements,
// typed binding and typed reading. Values always travel as bound parameters.
//
// Error texts follow one fixed set of forms, because they reach the user unchanged:
// SQLite's own message for engine errors, "Query returned no rows" for a missing row,
// "Invalid column type {type} at index: {i}, name: {name}" and
// "Integer {value} out of range at index {i}" for values that do not fit the type read.
// Stored text that is not valid UTF-8 reads with U+FFFD in its place and a logged warning.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavrel::db {

// SQLite's storage classes, named as they appear in error texts.
enum class ValueType { Null, Integer, Real, Text, Blob };
std::string_view type_name(ValueType type);

enum class ErrorKind {
  Sqlite,              // the engine's own error; `code` holds the extended result code
  NoRows,              // a query for one row found none
  InvalidColumnType,   // the stored value's storage class does not fit the type read
  OutOfRange,          // a stored integer does not fit the integer type read
  FromSqlConversion,   // a stored value could not be converted (text that is not UTF-8)
  ToSqlConversion,     // a value could not be bound (an unsigned id above the signed range)
  InvalidColumnIndex,  // a column index beyond the statement's columns
  InvalidParameterCount,
  ExecuteReturnedResults,
  InvalidPath,   // a file name holding a NUL byte
  InvalidInput,  // input a method cannot use (an import document that is not JSON)
};

struct Error {
  ErrorKind kind = ErrorKind::Sqlite;
  int code = 0;  // extended SQLite result code for ErrorKind::Sqlite, else 0
  std::string message;

  // The primary SQLite result code (SQLITE_BUSY, SQLITE_CONSTRAINT...), 0 for others.
  int primary_code() const { return code & 0xff; }
  bool is_busy() const { return kind == ErrorKind::Sqlite && primary_code() == SQLITE_BUSY; }
  bool is_constraint() const {
    return kind == ErrorKind::Sqlite && primary_code() == SQLITE_CONSTRAINT;
  }
  const std::string& what() const { return message; }

  static Error no_rows();
  static Error sqlite(int code, std::string message);
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// The current row of a stepping statement. Valid until the statement steps again.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  std::string_view column_name(int index) const;
  // Storage class of the value at `index` (Null for an index beyond the columns).
  ValueType type(int index) const;

  // Reads column `index` as T: text (std::string), integers (range-checked), double
  // (integers convert), bool, blobs (std::vector<std::uint8_t>) and std::optional of
  // any of these (NULL reads as absent).
  template <class T>
  Result<T> get(int index) const;

  // Reads columns 0, 1, ... as the given types; the first failure is the result.
  //   auto cols = row.columns<std::uint64_t, std::string>();
  //   if (!cols) return std::unexpected(cols.error());
  //   auto& [id, name] = *cols;
  template <class... T>
  Result<std::tuple<T...>> columns() const {
    return columns_from<T...>(std::index_sequence_for<T...>{});
  }

  // The raw accessors behind get<T>; index must be valid.
  std::int64_t raw_int(int index) const;
  double raw_double(int index) const;
  std::string_view raw_text(int index) const;

  // Where the value at `index` is stored, for messages: its table and column ("" table for
  // an expression), and the row's id when the query reads it ("" otherwise).
  struct RowOrigin {
    std::string table;
    std::string row;
    std::string column;
  };
  RowOrigin origin(int index) const;

  Error invalid_type(int index, ValueType found) const;
  Status check_index(int index) const;

 private:
  template <class... T, std::size_t... I>
  Result<std::tuple<T...>> columns_from(std::index_sequence<I...>) const {
    std::tuple<Result<T>...> parts{get<T>(static_cast<int>(I))...};
    std::optional<Error> failure;
    (void)((std::get<I>(parts) ? true : (failure = std::get<I>(parts).error(), false)) && ...);
    if (failure) return std::unexpected(std::move(*failure));
    return std::tuple<T...>{std::move(*std::get<I>(parts))...};
  }

  sqlite3_stmt* stmt_;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;

  Status bind(int index, std::nullptr_t);
  Status bind(int index, std::nullopt_t) { return bind(index, nullptr); }
  Status bind(int index, std::int64_t value);
  // Unsigned values above the largest signed 64-bit integer cannot be stored.
  Status bind(int index, std::uint64_t value);
  Status bind(int index, double value);
  Status bind(int index, std::string_view value);
  Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> &&
           !std::same_as<T, std::uint64_t>) Status bind(int index, T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      return bind(index, static_cast<std::uint64_t>(value));
    } else {
      return bind(index, static_cast<std::int64_t>(value));
    }
  }
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }

  // Binds the arguments as ?1, ?2, ... in order; their number must match the statement's.
  template <class... Args>
  Status bind_all(const Args&... args) {
    if (auto st = check_parameter_count(sizeof...(Args)); !st) return st;
    Status result;
    int index = 0;
    ((result ? (result = bind(++index, args), 0) : 0), ...);
    return result;
  }

  // Advances to the next row: true when a row is ready, false when the statement is done.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  Status reset();

  // Runs the statement to its end and returns the number of rows it changed. A statement
  // that yields a row is an error.
  Result<std::size_t> execute();

  // Collects every row through `map` (Row -> Result<T>); the first failure ends the call.
  template <class F>
  auto collect(F&& map)
      -> Result<std::vector<typename std::invoke_result_t<F, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F, const Row&>::value_type;
    std::vector<T> out;
    for (;;) {
      auto more = step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      auto value = map(row());
      if (!value) return std::unexpected(std::move(value.error()));
      out.push_back(std::move(*value));
    }
    return out;
  }

  // Reads the first row through `map`; no row is the "Query returned no rows" error.
  template <class F>
  auto first_row(F&& map) -> std::invoke_result_t<F, const Row&> {
    auto more = step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(Error::no_rows());
    return map(row());
  }

  // Like first_row, but no row is an absent value instead of an error.
  template <class F>
  auto optional_row(F&& map)
      -> Result<std::optional<typename std::invoke_result_t<F, const Row&>::value_type>> {
    auto more = step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::nullopt;
    auto value = map(row());
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional(std::move(*value));
  }

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Status check_parameter_count(std::size_t given) const;
  Error last_error(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `path` with SQLite's open flags (SQLITE_OPEN_READWRITE | ...).
  static Result<Connection> open(const std::string& path, int flags);

  bool is_open() const { return db_ != nullptr; }
  Status set_extended_result_codes(bool on);
  Status set_busy_timeout(int milliseconds);
  // Whether the main database was opened read-only (for example a write-protected file).
  bool read_only() const;

  // Runs every statement of `sql` in turn, discarding any rows they yield.
  Status execute_batch(std::string_view sql);
  // Compiles one statement; text after the first statement is ignored.
  Result<Statement> prepare(std::string_view sql);

  // Prepare, bind ?1.. from args, run to the end; returns the number of changed rows.
  template <class... Args>
  Result<std::size_t> execute(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto st = stmt->bind_all(args...); !st) return std::unexpected(std::move(st.error()));
    return stmt->execute();
  }

  // Prepare, bind, and read the first row with `map`; no row is an error.
  template <class F, class... Args>
  auto query_row(std::string_view sql, F&& map, const Args&... args)
      -> std::invoke_result_t<F, const Row&> {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto st = stmt->bind_all(args...); !st) return std::unexpected(std::move(st.error()));
    return stmt->first_row(std::forward<F>(map));
  }

  // Prepare, bind, and collect every row with `map`.
  template <class F, class... Args>
  auto query_all(std::string_view sql, F&& map, const Args&... args) {
    using R = decltype(std::declval<Statement&>().collect(std::forward<F>(map)));
    auto stmt = prepare(sql);
    if (!stmt) return R(std::unexpected(std::move(stmt.error())));
    if (auto st = stmt->bind_all(args...); !st) return R(std::unexpected(std::move(st.error())));
    return stmt->collect(std::forward<F>(map));
  }

  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::size_t changes() const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  Error last_error(int rc) const;

  sqlite3* db_ = nullptr;
};

// One write transaction: BEGIN IMMEDIATE when it starts, COMMIT through commit(), and a
// rollback when it leaves scope without a successful commit (an early return on an error).
// IMMEDIATE takes the write lock at the start, waiting up to the connection's busy timeout
// for another process to finish: what the transaction reads before it writes cannot change
// underneath it, and it never fails half-way for want of the lock.
//
//   auto tx = Transaction::begin(conn);
//   if (!tx) return std::unexpected(tx.error());
//   ... statements, returning on the first error ...
//   if (auto st = tx->commit(); !st) return std::unexpected(st.error());
//
// The connection must outlive the transaction; transactions do not nest.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);

  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Makes the writes permanent. On a failure the transaction stays open and is rolled back
  // when it leaves scope.
  Status commit();
  // Undoes the writes now; a transaction already ended is left alone.
  void rollback();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}

  Connection* conn_;  // null once committed or rolled back
};

// ---- reading columns --------------------------------------------------------------------

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

Error out_of_range(int index, std::int64_t value);
Result<std::string> read_text(const Row& row, int index);
}  // namespace detail

template <class T>
Result<T> Row::get(int index) const {
  if (auto st = check_index(index); !st) return std::unexpected(std::move(st.error()));
  const ValueType t = type(index);
  if constexpr (detail::is_optional<T>::value) {
    if (t == ValueType::Null) return T{};
    auto inner = get<typename T::value_type>(index);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return T{std::move(*inner)};
  } else if constexpr (std::same_as<T, std::string>) {
    return detail::read_text(*this, index);
  } else if constexpr (std::same_as<T, double>) {
    if (t == ValueType::Integer) return static_cast<double>(raw_int(index));
    if (t == ValueType::Real) return raw_double(index);
    return std::unexpected(invalid_type(index, t));
  } else if constexpr (std::same_as<T, bool>) {
    if (t != ValueType::Integer) return std::unexpected(invalid_type(index, t));
    return raw_int(index) != 0;
  } else if constexpr (std::same_as<T, std::vector<std::uint8_t>>) {
    if (t != ValueType::Blob) return std::unexpected(invalid_type(index, t));
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
    return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt_, index));
  } else if constexpr (std::integral<T>) {
    if (t != ValueType::Integer) return std::unexpected(invalid_type(index, t));
    const std::int64_t v = raw_int(index);
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
        return std::unexpected(detail::out_of_range(index, v));
    } else {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return std::unexpected(detail::out_of_range(index, v));
    }
    return static_cast<T>(v);
  } else {
    static_assert(sizeof(T) == 0, "no column reader for this type");
  }
}

}  // namespace kavrel::db
