// ReadPool: connections to the server's database that only read, lent to one
// thread at a time. In WAL mode each read sees the state of the last commit
// and never waits for the writer, so a long write holds up no read.
//
//   ReadPool readers(db.path());
//   if (readers.available()) {
//     ReadPool::Lease lease = readers.lease();       // one snapshot until it ends
//     std::optional<Json> task = lease.records().get("task", id);
//   }
//
// A database in memory cannot be shared between connections: its pool is not
// available, and its readers are the writer's connection under the writer's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store/database.h"
#include "server/store/record_store.h"

namespace elvane::server {

class ReadPool {
  struct Reader;

 public:
  // The path of the database, as Database::path() gives it (empty for one in memory).
  explicit ReadPool(std::string path);
  ~ReadPool();
  bool available() const { return !path_.empty(); }

  // A reader for the calling thread: one read transaction until the lease ends.
  class Lease {
   public:
    Lease(ReadPool& pool, std::unique_ptr<Reader> reader);
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    RecordStore& records();

   private:
    ReadPool* pool_;
    std::unique_ptr<Reader> reader_;
  };
  Lease lease();

  // The work the idle readers have done (Database::workDone), for measuring reads.
  std::int64_t workDone();

 private:
  std::string path_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Reader>> idle_;
};

}  // namespace elvane::server
