// Checkpointer: copies the write-ahead log back into the database on a thread
// and connection of its own, so that no commit waits for that copy and the
// flush to disk that ends it. What a commit makes durable is unchanged: the log
// on disk holds every committed change until it is copied.
//
//   Checkpointer checkpoints(db);   // db: the writer's connection, on a file
//
// After a commit leaves the log at kStartPages pages or more, the thread copies
// what it can without waiting for readers or the writer. Should the log still
// reach kWriterPages (the thread cannot keep up), the writer copies it itself at
// that commit, as SQLite does on its own. A database in memory has no log: there
// the Checkpointer does nothing.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "server/store/database.h"

namespace elvane::server {

class Checkpointer {
 public:
  static constexpr int kStartPages = 1000;  // SQLite's own threshold
  static constexpr int kWriterPages = 16 * kStartPages;

  explicit Checkpointer(Database& writer);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

 private:
  void logWritten(int pages);
  void run();

  Database& writer_;
  std::optional<Database> own_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace elvane::server
