// Database: one SQLite connection in WAL mode with foreign keys on, and the
// prepared statements that every query of the server goes through. Values
// reach SQL only as bound parameters; the SQL text itself is always a
// constant of the calling code.
//
//   Database db = Database::open("/path/elvane.db");
//   db.migrate();                         // brings the schema to the latest version
//   Statement s = db.prepare("SELECT data FROM entities WHERE kind = ?1 AND id = ?2");
//   s.bind(1, "task").bind(2, id);
//   while (s.step()) use(s.text(0));
//   { Transaction tx(db); ...; tx.commit(); }   // rolled back when not committed
//
// A statement is compiled once per connection and kept: preparing the same SQL
// text again lends the kept one out (reset, its bindings cleared) unless it is
// in use, when a fresh one is compiled for the while.
//
// Failures throw DatabaseError; the HTTP layer turns them into a 500 answer
// so they never leave the server's request handling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace elvane::server {

// SQL text that the compiler saw as a literal: `SqlText("SELECT 1")` and the
// implicit conversion from a literal compile; a std::string or a char pointer
// known only at run time does not.
class SqlText {
 public:
  template <std::size_t N>
  consteval SqlText(const char (&literal)[N]) : text_(literal, N - 1) {}  // NOLINT: implicit on purpose
  std::string_view view() const { return text_; }
  const char* c_str() const { return text_.data(); }

 private:
  std::string_view text_;
};

class DatabaseError : public std::runtime_error {
 public:
  // code: SQLite's result code of the failure, when it came from SQLite.
  explicit DatabaseError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}
  // The disk (or the database's allowed size) had no room for the write.
  bool diskFull() const;

 private:
  int code_;
};

class Statement {
 public:
  // work, when given, is raised by the virtual-machine steps the statement ran, at its end.
  // lent, when given, is the kept statement's "in use" mark: at its end the statement is reset
  // and handed back (the mark cleared) instead of finalized.
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::int64_t* work = nullptr, bool* lent = nullptr)
      : db_(db), stmt_(stmt), work_(work), lent_(lent) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bindNull(int index);
  Statement& bind(int index, const std::optional<std::string>& text);

  // Runs the statement one step: true while a row is available.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::string text(int column) const;
  // The same without a copy: valid until the next step() or the statement's end.
  std::string_view textView(int column) const;
  std::int64_t integer(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::int64_t* work_;
  bool* lent_;
};

class Database {
 public:
  static Database open(const std::string& path);
  Database(Database&& other) noexcept;
  Database& operator=(Database&&) = delete;
  Database(const Database&) = delete;
  ~Database();

  // Creates or upgrades the schema; each version runs once, inside a transaction.
  void migrate();
  int schemaVersion();

  Statement prepare(SqlText sql);
  // Runs constant SQL without parameters (schema, pragmas).
  void execute(SqlText sql);
  std::int64_t changes() const;
  // The rowid of the last row this connection inserted.
  std::int64_t lastInsertRowid() const;
  // Whether a transaction is open (some failures end one on their own).
  bool inTransaction() const;
  // Called after each commit with the pages now in the write-ahead log. While it is set the
  // connection no longer copies the log back into the database itself (Checkpointer does).
  void onLogWritten(std::function<void(int pages)> written);
  // Copies what it can of the log back into the database, waiting for no reader or writer.
  void checkpoint();
  // The file of the database; empty for one in memory.
  std::string path() const;
  // The work this connection's prepared statements have done, in SQLite virtual-machine steps:
  // what a query costs, the same on every machine (a scan of n rows costs at least n).
  std::int64_t workDone() const { return *work_; }

 private:
  static int logWritten(void* self, sqlite3*, const char*, int pages);
  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
  };
  explicit Database(sqlite3* db)
      : db_(db),
        work_(std::make_unique<std::int64_t>(0)),
        kept_(std::make_unique<std::unordered_map<const char*, Kept>>()),
        logWritten_(std::make_unique<std::function<void(int)>>()) {}
  sqlite3* db_;
  std::unique_ptr<std::int64_t> work_;
  // By the address of the SQL text, a literal of the program (see SqlText); on the heap, so
  // that a lent statement's mark stays put when the Database moves.
  std::unique_ptr<std::unordered_map<const char*, Kept>> kept_;
  std::unique_ptr<std::function<void(int)>> logWritten_;
};

// Begins an immediate transaction; the destructor rolls it back unless commit() ran.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace elvane::server
