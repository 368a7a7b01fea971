#include "server/store/database.h"

#include <sqlite3.h>

namespace elvane::server {
namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
  if (db == nullptr) throw DatabaseError(std::string(what) + ": unknown error");
  throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db), sqlite3_errcode(db));
}

// Each entry brings the schema from its index to the next version and records that version.
constexpr SqlText kMigrations[] = {
    // 1: entities, the change log, tokens, idempotency, settings.
    R"sql(
    CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE entities (
      kind TEXT NOT NULL,
      id TEXT NOT NULL,
      data TEXT NOT NULL,
      PRIMARY KEY (kind, id)
    );
    CREATE TABLE changes (
      seq INTEGER PRIMARY KEY AUTOINCREMENT,
      entity_type TEXT NOT NULL,
      entity_id TEXT NOT NULL,
      op TEXT NOT NULL,
      data TEXT
    );
    CREATE INDEX changes_by_entity ON changes (entity_type, entity_id, seq);
    CREATE TABLE tokens (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      digest TEXT NOT NULL UNIQUE,
      scopes TEXT NOT NULL,
      label TEXT NOT NULL,
      created_at TEXT NOT NULL
    );
    CREATE TABLE idempotency (
      token_id INTEGER NOT NULL REFERENCES tokens (id) ON DELETE CASCADE,
      key TEXT NOT NULL,
      request TEXT NOT NULL,
      status INTEGER NOT NULL,
      body TEXT NOT NULL,
      created_ms INTEGER NOT NULL,
      PRIMARY KEY (token_id, key)
    );
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE secrets (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    PRAGMA user_version = 1;
    )sql",
    // 2: which trigger rule has already served which event.
    R"sql(
    CREATE TABLE rule_applications (
      rule_id TEXT NOT NULL,
      event_id TEXT NOT NULL,
      applied_ms INTEGER NOT NULL,
      PRIMARY KEY (rule_id, event_id)
    );
    PRAGMA user_version = 2;
    )sql",
    // 3: the change log keeps one entry per record (the latest) and dates its deletes, which
    // are kept for a retention window; existing deletes count from the upgrade.
    R"sql(
    ALTER TABLE changes ADD COLUMN at_ms INTEGER NOT NULL DEFAULT 0;
    DELETE FROM changes WHERE seq NOT IN (SELECT MAX(seq) FROM changes GROUP BY entity_type, entity_id);
    UPDATE changes SET at_ms = CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)
      WHERE op = 'delete';
    CREATE INDEX changes_deletes_by_time ON changes (at_ms) WHERE op = 'delete';
    PRAGMA user_version = 3;
    )sql",
    // 4: per task, the planned nag and the last one sent.
    R"sql(
    CREATE TABLE nags (
      task_id TEXT PRIMARY KEY,
      next_ms INTEGER,
      sent_due_ms INTEGER,
      sent_slot INTEGER,
      sent_ms INTEGER
    );
    CREATE INDEX nags_by_next ON nags (next_ms) WHERE next_ms IS NOT NULL;
    PRAGMA user_version = 4;
    )sql",
    // 5: events indexed by the instants they span (the length index finds the long ones), and
    // the titles of events and tasks in a trigram full-text index for substring search. Titles
    // are keyed by search_rows, whose row numbers stay put (entities' own rowids may not).
    R"sql(
    ALTER TABLE entities ADD COLUMN start_ms INTEGER;
    ALTER TABLE entities ADD COLUMN end_ms INTEGER;
    UPDATE entities SET
      start_ms = CAST(round((julianday(json_extract(data, '$.start_at')) - 2440587.5) * 86400000.0) AS INTEGER),
      end_ms = CAST(round((julianday(json_extract(data, '$.end_at')) - 2440587.5) * 86400000.0) AS INTEGER)
      WHERE kind = 'event';
    CREATE INDEX entities_events_by_start ON entities (start_ms) WHERE kind = 'event';
    CREATE INDEX entities_events_by_length ON entities (end_ms - start_ms) WHERE kind = 'event';
    CREATE INDEX entities_events_by_calendar ON entities (json_extract(data, '$.calendar_id'))
      WHERE kind = 'event';
    CREATE TABLE search_rows (
      row INTEGER PRIMARY KEY,
      kind TEXT NOT NULL,
      id TEXT NOT NULL,
      UNIQUE (kind, id)
    );
    CREATE VIRTUAL TABLE search_titles USING fts5 (title, tokenize = 'trigram');
    INSERT INTO search_rows (kind, id)
      SELECT kind, id FROM entities WHERE kind IN ('event', 'task') ORDER BY rowid;
    INSERT INTO search_titles (rowid, title)
      SELECT r.row, coalesce(json_extract(e.data, '$.title'), '')
      FROM search_rows r JOIN entities e ON e.kind = r.kind AND e.id = r.id;
    PRAGMA user_version = 5;
    )sql",
    // 6: an event's calendar kept beside it, and the time index carrying what a window filters
    // and orders by (start, id, end, calendar): a window reads in order from the index and
    // visits only the rows it answers with.
    R"sql(
    ALTER TABLE entities ADD COLUMN calendar_id TEXT;
    UPDATE entities SET calendar_id = json_extract(data, '$.calendar_id') WHERE kind = 'event';
    DROP INDEX entities_events_by_start;
    DROP INDEX entities_events_by_calendar;
    CREATE INDEX entities_events_in_time ON entities (start_ms, id, end_ms, calendar_id) WHERE kind = 'event';
    CREATE INDEX entities_events_of_calendar ON entities (calendar_id) WHERE kind = 'event';
    PRAGMA user_version = 6;
    )sql",
};

}  // namespace

bool DatabaseError::diskFull() const { return (code_ & 0xff) == SQLITE_FULL; }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), work_(other.work_), lent_(other.lent_) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  // Counted per use: a kept statement starts its next use from zero.
  std::int64_t steps = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_VM_STEP, 1);
  if (work_ != nullptr) *work_ += steps;
  if (lent_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  *lent_ = false;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bindNull(index);
  return bind(index, std::string_view(*text));
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::text(int column) const {
  const unsigned char* value = sqlite3_column_text(stmt_, column);
  if (value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(value),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Statement::textView(int column) const {
  const unsigned char* value = sqlite3_column_text(stmt_, column);
  if (value == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(value),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Database Database::open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw DatabaseError("open " + path + ": " + message);
  }
  Database out(db);
  sqlite3_busy_timeout(db, 5000);
  out.execute("PRAGMA journal_mode = WAL");
  out.execute("PRAGMA synchronous = NORMAL");
  out.execute("PRAGMA foreign_keys = ON");
  // Reads go through a memory map of the file rather than a read call per page: a window or a
  // search touches thousands of pages scattered over the file, and a connection's page cache is
  // emptied whenever another connection commits. Writes still go through the journal as before.
  out.execute("PRAGMA mmap_size = 1073741824");
  return out;
}

Database::Database(Database&& other) noexcept
    : db_(other.db_),
      work_(std::move(other.work_)),
      kept_(std::move(other.kept_)),
      logWritten_(std::move(other.logWritten_)) {
  other.db_ = nullptr;
}

Database::~Database() {
  if (db_ == nullptr) return;
  for (auto& [text, kept] : *kept_) sqlite3_finalize(kept.stmt);
  sqlite3_close(db_);
}

Statement Database::prepare(SqlText sql) {
  Kept& kept = (*kept_)[sql.c_str()];
  bool keep = kept.stmt == nullptr;
  if (!keep && !kept.lent) {
    kept.lent = true;
    return Statement(db_, kept.stmt, work_.get(), &kept.lent);
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.view().data(), static_cast<int>(sql.view().size()),
                         keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr) != SQLITE_OK) {
    if (keep) kept_->erase(sql.c_str());
    fail(db_, "prepare");
  }
  if (!keep) return Statement(db_, stmt, work_.get());
  kept.stmt = stmt;
  kept.lent = true;
  return Statement(db_, stmt, work_.get(), &kept.lent);
}

void Database::execute(SqlText sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseError(message, sqlite3_errcode(db_));
  }
}

std::int64_t Database::changes() const { return sqlite3_changes(db_); }

std::int64_t Database::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

bool Database::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

int Database::logWritten(void* self, sqlite3*, const char*, int pages) {
  (*static_cast<std::function<void(int)>*>(self))(pages);
  return SQLITE_OK;
}

void Database::onLogWritten(std::function<void(int pages)> written) {
  *logWritten_ = std::move(written);
  if (*logWritten_)
    sqlite3_wal_hook(db_, &Database::logWritten, logWritten_.get());
  else
    sqlite3_wal_autocheckpoint(db_, 1000);  // SQLite's own again, at its usual size
}

void Database::checkpoint() {
  // The call SQLite's own checkpoints make: safe inside the commit's log hook too.
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) fail(db_, "checkpoint");
}

std::string Database::path() const {
  const char* file = sqlite3_db_filename(db_, "main");
  return file != nullptr ? file : "";
}

int Database::schemaVersion() {
  Statement s = prepare("PRAGMA user_version");
  return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

void Database::migrate() {
  constexpr int kLatest = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
  for (int version = schemaVersion(); version < kLatest; ++version) {
    Transaction tx(*this);
    execute(kMigrations[version]);
    tx.commit();
  }
}

// Through kept statements, as these run on every request.
Transaction::Transaction(Database& db) : db_(db) { db_.prepare("BEGIN IMMEDIATE").run(); }

Transaction::~Transaction() {
  if (done_) return;
  try {
    db_.prepare("ROLLBACK").run();
  } catch (const DatabaseError&) {
  }
}

void Transaction::commit() {
  db_.prepare("COMMIT").run();
  done_ = true;
}

}  // namespace elvane::server
