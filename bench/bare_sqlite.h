// Bare SQLite on this disk with the server's journal settings (WAL,
// synchronous NORMAL): one small insert per transaction, commits a second over
// two seconds. What the server benches weigh their write rates against.
//
//   double bare = bench::bareSqliteCommits(dir.path());   // -1 when the database cannot open
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <string>

namespace elvane::bench {

inline double bareSqliteCommits(const std::string& dir) {
  using Clock = std::chrono::steady_clock;
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bare.db").c_str(), &db) != SQLITE_OK) return -1;
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE t (id INTEGER PRIMARY "
               "KEY, body TEXT)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t (body) VALUES (?)", -1, &insert, nullptr);
  std::string body(400, 'x');
  long commits = 0;
  Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(2)) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_text(insert, 1, body.c_str(), static_cast<int>(body.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    ++commits;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return static_cast<double>(commits) / seconds;
}

}  // namespace elvane::bench
