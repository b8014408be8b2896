// Opening kavrel.db and bringing its schema to the current version.

#include "db/database.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "db/internal.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::db {
namespace {

constexpr std::string_view kTarget = "kavrel::db";
// How long a start waits for another process's migration or write to end.
constexpr int kMigrationBusyTimeoutMs = 60000;

// Version 1: every table and index in its first form. Later versions reshape
// competitor_apps only.
constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE IF NOT EXISTS scans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL DEFAULT (datetime('now')),
    app_idea TEXT NOT NULL,
    chosen_languages TEXT NOT NULL,
    error_count INTEGER NOT NULL DEFAULT 0,
    project_id INTEGER REFERENCES projects(id),
    status TEXT NOT NULL DEFAULT 'done',
    seed_keywords TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_scans_project ON scans(project_id);

CREATE TABLE IF NOT EXISTS keyword_results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    language TEXT NOT NULL,
    english_keyword TEXT NOT NULL,
    translated_keyword TEXT NOT NULL,
    opportunity_score INTEGER NOT NULL,
    score_label TEXT NOT NULL,
    top_app_titles_json TEXT NOT NULL,
    store TEXT NOT NULL,
    avg_rating REAL,
    rating_count INTEGER,
    download_count TEXT,
    developer TEXT,
    category TEXT,
    volume_score REAL,
    difficulty_score REAL,
    top_app_urls_json TEXT
);
CREATE INDEX IF NOT EXISTS idx_kr_scan ON keyword_results(scan_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_kr_unique
    ON keyword_results(scan_id, translated_keyword, store, language);
CREATE INDEX IF NOT EXISTS idx_kr_store_lang ON keyword_results(store, language, scan_id);
CREATE INDEX IF NOT EXISTS idx_kr_keyword_lang
    ON keyword_results(translated_keyword, language, scan_id);

CREATE TABLE IF NOT EXISTS favorites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    keyword TEXT NOT NULL,
    language TEXT NOT NULL,
    score INTEGER,
    score_label TEXT,
    store TEXT,
    source_scan_id INTEGER,
    notes TEXT DEFAULT '',
    created_at TEXT DEFAULT (datetime('now')),
    UNIQUE(keyword, language, store)
);

CREATE TABLE IF NOT EXISTS scrape_cache (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    keyword TEXT NOT NULL,
    language TEXT NOT NULL,
    store TEXT NOT NULL,
    results_json TEXT NOT NULL,
    cached_at TEXT DEFAULT (datetime('now')),
    UNIQUE(keyword, language, store)
);

CREATE TABLE IF NOT EXISTS projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT DEFAULT '',
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS rank_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    keyword TEXT NOT NULL,
    language TEXT NOT NULL,
    store TEXT NOT NULL,
    position INTEGER NOT NULL,
    scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    scanned_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_rh_keyword_scan ON rank_history(keyword, language, store, scan_id);
CREATE INDEX IF NOT EXISTS idx_rh_scan ON rank_history(scan_id);

CREATE TABLE IF NOT EXISTS competitor_apps (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scan_id INTEGER NOT NULL REFERENCES scans(id),
    app_id TEXT NOT NULL,
    name TEXT NOT NULL,
    store TEXT NOT NULL,
    description TEXT DEFAULT '',
    developer TEXT,
    avg_rating REAL,
    rating_count INTEGER,
    download_count TEXT,
    category TEXT,
    store_url TEXT,
    language TEXT NOT NULL DEFAULT '',
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now')),
    project_id INTEGER NOT NULL DEFAULT 0,
    UNIQUE(scan_id, app_id, store)
);
CREATE INDEX IF NOT EXISTS idx_ca_scan ON competitor_apps(scan_id);
CREATE INDEX IF NOT EXISTS idx_ca_project ON competitor_apps(project_id);
CREATE INDEX IF NOT EXISTS idx_ca_name_store ON competitor_apps(name COLLATE NOCASE, store);

CREATE TABLE IF NOT EXISTS competitor_reviews (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    app_id TEXT NOT NULL,
    store TEXT NOT NULL,
    rating INTEGER NOT NULL,
    review_text TEXT NOT NULL,
    author TEXT,
    created_at TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_cr_scan ON competitor_reviews(scan_id);
CREATE INDEX IF NOT EXISTS idx_cr_app ON competitor_reviews(app_id, store);

CREATE TABLE IF NOT EXISTS review_insights (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    description TEXT NOT NULL,
    severity TEXT NOT NULL,
    keywords_json TEXT NOT NULL DEFAULT '[]',
    source_apps_json TEXT DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS idx_ri_scan ON review_insights(scan_id);

CREATE TABLE IF NOT EXISTS store_listings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL DEFAULT 0,
    store TEXT NOT NULL DEFAULT '',
    language TEXT NOT NULL DEFAULT 'en',
    app_name TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    subtitle TEXT NOT NULL DEFAULT '',
    keywords TEXT NOT NULL DEFAULT '',
    promotional_text TEXT NOT NULL DEFAULT '',
    whats_new TEXT NOT NULL DEFAULT '',
    short_description TEXT NOT NULL DEFAULT '',
    screenshots_json TEXT NOT NULL DEFAULT '[]',
    feature_graphic TEXT NOT NULL DEFAULT '',
    preview_video_url TEXT NOT NULL DEFAULT '',
    app_url TEXT NOT NULL DEFAULT '',
    screenshot_project_id INTEGER NOT NULL DEFAULT 0,
    target_keywords TEXT DEFAULT '[]',
    image_assets TEXT NOT NULL DEFAULT '{}',
    listing_group_id INTEGER NOT NULL DEFAULT 0,
    brand_name TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_sl_project_store_lang ON store_listings(project_id, store, language);
CREATE INDEX IF NOT EXISTS idx_sl_group ON store_listings(listing_group_id);

CREATE TABLE IF NOT EXISTS screenshot_projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL DEFAULT 'Untitled',
    slides_json TEXT NOT NULL DEFAULT '[]',
    thumbnail TEXT NOT NULL DEFAULT '',
    image_assets TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS cli_clients (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    keychain_ref TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    last_used_step INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS competitor_keywords (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
    keyword TEXT NOT NULL,
    competitor_name TEXT NOT NULL,
    store TEXT NOT NULL,
    language TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(scan_id, keyword, competitor_name, store, language)
);
CREATE INDEX IF NOT EXISTS idx_ck_scan_store_lang ON competitor_keywords(scan_id, store, language);

CREATE TABLE IF NOT EXISTS ai_usage_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    operation TEXT NOT NULL,
    prompt_tokens INTEGER NOT NULL DEFAULT 0,
    completion_tokens INTEGER NOT NULL DEFAULT 0,
    total_tokens INTEGER NOT NULL DEFAULT 0,
    model TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_ai_usage_created ON ai_usage_log(created_at);
)sql";

// Version 28: competitor_apps rebuilt without updated_at and project_id (ids kept).
// Dropping the old table drops its indexes; only the scan index comes back here.
constexpr std::string_view kMigration28 = R"sql(
CREATE TABLE IF NOT EXISTS competitor_apps_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scan_id INTEGER NOT NULL REFERENCES scans(id),
    app_id TEXT NOT NULL,
    name TEXT NOT NULL,
    store TEXT NOT NULL,
    description TEXT DEFAULT '',
    developer TEXT,
    avg_rating REAL,
    rating_count INTEGER,
    download_count TEXT,
    category TEXT,
    store_url TEXT,
    language TEXT NOT NULL DEFAULT '',
    created_at TEXT DEFAULT (datetime('now')),
    UNIQUE(scan_id, app_id, store)
);
INSERT INTO competitor_apps_new (id, scan_id, app_id, name, store, description, developer,
    avg_rating, rating_count, download_count, category, store_url, language, created_at)
SELECT id, scan_id, app_id, name, store, description, developer,
    avg_rating, rating_count, download_count, category, store_url, language, created_at
FROM competitor_apps;
DROP TABLE competitor_apps;
ALTER TABLE competitor_apps_new RENAME TO competitor_apps;
CREATE INDEX IF NOT EXISTS idx_ca_scan ON competitor_apps(scan_id);
)sql";

// Version 29: an update time that starts empty, set from the creation time for old rows.
constexpr std::string_view kMigration29 = R"sql(
ALTER TABLE competitor_apps ADD COLUMN updated_at TEXT DEFAULT '';
UPDATE competitor_apps SET updated_at = created_at WHERE updated_at = '';
)sql";

// Version 30: competitor rows carry their scan's project. A row whose scan has no project
// (possible in files written before this version) or whose scan is gone keeps 0, "no
// project": the column is NOT NULL, and copying the NULL would fail every start.
constexpr std::string_view kMigration30Probe = "SELECT project_id FROM competitor_apps LIMIT 0";
constexpr std::string_view kMigration30AddColumn =
    "ALTER TABLE competitor_apps ADD COLUMN project_id INTEGER NOT NULL DEFAULT 0;";
constexpr std::string_view kMigration30 = R"sql(
UPDATE competitor_apps
   SET project_id = COALESCE(
       (SELECT s.project_id FROM scans s WHERE s.id = competitor_apps.scan_id), 0)
 WHERE project_id = 0;
CREATE INDEX IF NOT EXISTS idx_ca_project ON competitor_apps(project_id);
)sql";

// Version 31: whether a scan ended because it was stopped. Its status alone cannot say so:
// a stopped scan keeps "done" or "error" as every reader of the status expects. Rows of
// earlier files read 0; nobody knows any more which of them were stopped.
constexpr std::string_view kMigration31Probe = "SELECT stopped FROM scans LIMIT 0";
constexpr std::string_view kMigration31 =
    "ALTER TABLE scans ADD COLUMN stopped INTEGER NOT NULL DEFAULT 0;";

// Lookup indexes that no schema version carries: created on every open of a file whose
// schema this program knows, so files written earlier get them too. Only speed depends on
// them, so a file that cannot take them (read-only) still opens.
// idx_ca_app_store: the freshness check of a competitor, once per competitor in a scan.
constexpr std::string_view kLookupIndexes =
    "CREATE INDEX IF NOT EXISTS idx_ca_app_store ON competitor_apps(app_id, store);";

Status run_migration(Connection& conn, int version) {
  switch (version) {
    case 1:
      return conn.execute_batch(kMigration1);
    case 28:
      return conn.execute_batch(kMigration28);
    case 29:
      return conn.execute_batch(kMigration29);
    case 30: {
      if (!conn.prepare(kMigration30Probe)) {
        if (auto st = conn.execute_batch(kMigration30AddColumn); !st) return st;
      }
      return conn.execute_batch(kMigration30);
    }
    case 31:
      // The chain can run again over its own result (an unreadable version): the column is
      // then there already.
      if (conn.prepare(kMigration31Probe)) return {};
      return conn.execute_batch(kMigration31);
    default:
      return {};  // versions 2 to 27 only record their number
  }
}

// The highest applied version; 0 when it cannot be read, so every migration runs again.
int current_version(Connection& conn) {
  auto version = conn.query_row("SELECT COALESCE(MAX(version), 0) FROM schema_version",
                                [](const Row& row) { return row.get<std::int32_t>(0); });
  return version ? *version : 0;
}

// Brings the file from version `from` to kSchemaVersion, one migration per transaction
// together with its version row. A crash part-way leaves the file at the last version
// recorded, and the next start goes on from there. Another process (the window beside the
// command line) may be migrating the same file at the same time: the version is read again
// under the write lock, so every migration runs once. True when this call ran any.
Result<bool> migrate(Connection& conn, int from) {
  // A long migration in the other process is waited for rather than failed on.
  if (auto st = conn.set_busy_timeout(kMigrationBusyTimeoutMs); !st)
    return std::unexpected(st.error());
  bool ran = false;
  int next = from + 1;
  while (next <= kSchemaVersion) {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    if (auto st = conn.execute_batch(
            "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);");
        !st) {
      return std::unexpected(st.error());
    }
    // An unreadable version reads as 0 and never counts as done: the whole chain runs again
    // from the first migration, which it can do over its own result.
    if (const int now = current_version(conn); now >= next) {
      next = now + 1;
      continue;  // done by the other process; the transaction wrote nothing
    }
    if (auto st = run_migration(conn, next); !st) {
      LOG_ERROR(kTarget, "migration failed", logging::field("version", next),
                logging::field("error", st.error().message));
      return std::unexpected(st.error());
    }
    auto recorded = conn.execute("INSERT INTO schema_version (version) VALUES (?1)", next);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    if (auto st = tx->commit(); !st) return std::unexpected(st.error());
    ran = true;
    ++next;
  }
  if (auto st = conn.set_busy_timeout(kBusyTimeoutMs); !st) return std::unexpected(st.error());
  return ran;
}

// The database file name as SQLite should take it: a plain path, never a URI. This SQLite
// reads every name that starts with "file:" as a URI whatever the open flags say, so a
// relative path gets "./" in front (a HOME of "file:x?mode=memory" would otherwise give an
// in-memory database whose writes vanish).
std::string plain_file_name(const std::filesystem::path& file) {
  if (file.is_absolute()) return file.string();
  return "./" + file.string();
}

// "file:" and the absolute path with every byte that could end or change the URI encoded.
std::string file_uri(const std::filesystem::path& absolute) {
  return "file:" + text::percent_encode_path(absolute.string());
}

// The database holds the user's research: a new file is created for its owner alone before
// SQLite opens it, and SQLite gives the -wal and -shm files the same mode.
void create_private(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// Takes the group and other bits off a file written by an earlier version.
void tighten(const std::string& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
  if (::chmod(file.c_str(), st.st_mode & 07700) != 0) {
    LOG_WARN(kTarget, "cannot make the database private", logging::field("path", file),
             logging::field("error", std::strerror(errno)));
  }
}

// Extended result codes, and waiting for another process's lock instead of failing at once.
Status prepare_connection(Connection& conn) {
  if (auto st = conn.set_extended_result_codes(true); !st) return st;
  return conn.set_busy_timeout(kBusyTimeoutMs);
}

// Switches the file to WAL. The switch reads the header and then writes it; SQLite does not
// wait for another process's lock during such an upgrade (it could deadlock), so a busy
// answer is waited out here, as long as a migration would be. A file already in WAL mode
// (every start but the first) needs no write at all.
Status enter_wal(Connection& conn) {
  auto mode =
      conn.query_row("PRAGMA journal_mode", [](const Row& row) { return row.get<std::string>(0); });
  if (mode && *mode == "wal") return {};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kMigrationBusyTimeoutMs);
  for (int attempt = 0;; ++attempt) {
    auto switched = conn.query_row("PRAGMA journal_mode=WAL",
                                   [](const Row& row) { return row.get<std::string>(0); });
    if (switched && *switched == "wal") return {};
    const bool busy = !switched && switched.error().is_busy();
    if (!busy || std::chrono::steady_clock::now() >= deadline) {
      if (!switched) return std::unexpected(std::move(switched.error()));
      // SQLite keeps the old mode when it cannot change it (a read-only file): not an error.
      return {};
    }
    // The other process holds the lock for a few statements: short naps, a little apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + (attempt % 8) * 3));
  }
}

// A database that can only be read: a read-only mount, a folder the user cannot write. In
// WAL mode a reader needs the -shm file; where it cannot be made, the file is opened as
// immutable (nothing can change it while it is on a read-only file system anyway).
Result<Connection> open_read_only(const std::filesystem::path& file) {
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  auto readable = [](Connection& conn) -> Status {
    auto read = conn.query_row("SELECT COUNT(*) FROM sqlite_master",
                               [](const Row& row) { return row.get<std::int64_t>(0); });
    if (!read) return std::unexpected(std::move(read.error()));
    return {};
  };
  auto conn = Connection::open(plain_file_name(file), flags);
  if (conn) {
    auto st = readable(*conn);
    if (st) return conn;
    if (st.error().primary_code() != SQLITE_CANTOPEN) return std::unexpected(std::move(st.error()));
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(file, ec);
  if (ec) return std::unexpected(Error::sqlite(SQLITE_CANTOPEN, "unable to open database file"));
  auto immutable = Connection::open(file_uri(absolute) + "?immutable=1", flags | SQLITE_OPEN_URI);
  if (!immutable) return immutable;
  if (auto st = readable(*immutable); !st) return std::unexpected(std::move(st.error()));
  return immutable;
}

}  // namespace

namespace internal {

Status ensure_default_project(Connection& conn) {
  auto done = conn.execute("INSERT OR IGNORE INTO projects (id, name) VALUES (?1, ?2)",
                           kDefaultProjectId, kDefaultProjectName);
  if (!done) return std::unexpected(std::move(done.error()));
  if (*done > 0) {
    LOG_INFO(kTarget, "created the default project", logging::field("id", kDefaultProjectId));
  }
  return {};
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace internal

Database::Database(Database&& other) noexcept : conn_(std::move(other.conn_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) conn_ = std::move(other.conn_);
  return *this;
}

Result<Database> Database::init(const std::filesystem::path& data_dir) {
  // A folder that cannot be created shows up as the open error below.
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);

  const std::filesystem::path file = data_dir / kDatabaseFileName;
  const std::string path = plain_file_name(file);
  create_private(path);
  for (const char* suffix : {"", "-wal", "-shm"}) tighten(path + suffix);

  auto conn =
      Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  Status wal = conn ? prepare_connection(*conn) : Status{};
  if (conn && wal) wal = enter_wal(*conn);
  // A folder that can't be written (a read-only mount): the file can't get its WAL companions
  // there, but it can still be read.
  const auto cannot_open = [](const Error& e) { return e.primary_code() == SQLITE_CANTOPEN; };
  if ((!conn && cannot_open(conn.error())) || (conn && !wal && cannot_open(wal.error()))) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      auto reader = open_read_only(file);
      if (reader && prepare_connection(*reader)) {
        LOG_WARN(kTarget, "database opened read-only: its folder cannot be written",
                 logging::field("path", path));
        conn = std::move(reader);
        wal = Status{};
      }
    }
  }
  if (!conn) return std::unexpected(std::move(conn.error()));
  if (!wal) return std::unexpected(std::move(wal.error()));

  // In WAL mode NORMAL syncs at checkpoints instead of at every commit: a scan commits row by
  // row, and the file stays consistent after a crash (only the last commits of a power loss
  // can be missing).
  if (auto st = conn->execute_batch("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"); !st) {
    return std::unexpected(st.error());
  }

  // Read without a lock first: an up-to-date file (every start but the first after an
  // update) needs no write, so it opens even while another process writes or when the file
  // is read-only.
  const int from = current_version(*conn);
  if (from < kSchemaVersion) {
    auto migrated = migrate(*conn, from);
    if (!migrated) return std::unexpected(std::move(migrated.error()));
    if (*migrated) {
      LOG_INFO(kTarget, "database schema migrated", logging::field("from", from),
               logging::field("to", kSchemaVersion), logging::field("path", path));
    }
  }
  if (from <= kSchemaVersion) {
    if (auto st = conn->execute_batch(kLookupIndexes); !st) {
      LOG_WARN(kTarget, "lookup indexes not created", logging::field("error", st.error().message));
    }
  }
  return Database(std::move(*conn));
}

}  // namespace kavrel::db
