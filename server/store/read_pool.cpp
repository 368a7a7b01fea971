/*
 * Idle readers form a stack: a lease takes the one returned last, or opens a connection when none
 * is idle, and begins a transaction on it. The lease's end commits and puts the reader back, so
 * the pool has to outlive its leases.
 */
#include "server/store/read_pool.h"

namespace elvane::server {

struct ReadPool::Reader {
  explicit Reader(const std::string& path) : db(Database::open(path)), records(db) {
    // Set after records is built, because RecordStore's constructor writes to meta when the
    // database has no id yet.
    db.execute("PRAGMA query_only = ON");
  }
  Database db;
  RecordStore records;
};

ReadPool::ReadPool(std::string path) : path_(std::move(path)) {}

ReadPool::~ReadPool() = default;

ReadPool::Lease ReadPool::lease() {
  std::unique_ptr<Reader> reader;
  {
    std::scoped_lock guard(lock_);
    if (!idle_.empty()) {
      reader = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!reader) reader = std::make_unique<Reader>(path_);
  // A deferred BEGIN: the snapshot is fixed by the first read after it, not here.
  reader->db.prepare("BEGIN").run();
  return Lease(*this, std::move(reader));
}

std::int64_t ReadPool::workDone() {
  std::scoped_lock guard(lock_);
  std::int64_t total = 0;
  for (const std::unique_ptr<Reader>& reader : idle_) total += reader->db.workDone();
  return total;
}

ReadPool::Lease::Lease(ReadPool& pool, std::unique_ptr<Reader> reader)
    : pool_(&pool), reader_(std::move(reader)) {}

ReadPool::Lease::~Lease() {
  // A moved-from lease holds no reader and gives nothing back.
  if (!reader_) return;
  try {
    reader_->db.prepare("COMMIT").run();
  } catch (const DatabaseError&) {
    return;  // a connection in an unknown state is not lent again
  }
  std::scoped_lock guard(pool_->lock_);
  pool_->idle_.push_back(std::move(reader_));
}

RecordStore& ReadPool::Lease::records() { return reader_->records; }

}  // namespace elvane::server
