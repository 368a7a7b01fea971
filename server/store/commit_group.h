// CommitGroup: writes that threads bring at the same time share one transaction
// and one commit. Each write runs inside a savepoint of its own, so one that
// fails takes back only its own changes; none returns before the commit that
// holds it, so a write that returned is on disk as much as one committed alone.
//
//   CommitGroup<FairLock> commits(db, lock, {.beforeCommit = ..., .afterCommit = ...});
//   commits.run([&] { records.put("task", id, task); return true; });   // false: take it back
//
// A thread of the group's own writes: as soon as a write is queued it takes the
// lock, runs every write queued by then and commits them; writes that come
// meanwhile wait and go in the next group, which it starts as soon as this one
// is committed (no thread has to wake up to lead it). A write's exception
// (after its changes are taken back) is thrown to the thread that brought it;
// when the transaction itself fails (the commit, or an error that ends it), every
// write of the group gets that failure and none of them is kept.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store/database.h"

namespace elvane::server {

template <typename Lock>
class CommitGroup {
 public:
  struct Hooks {
    // Inside the transaction, before the group's writes.
    std::function<void()> began;
    // Inside the transaction, after the group's writes; may write too.
    std::function<void()> beforeCommit;
    std::function<void()> afterCommit;
    // The group ended without a commit, and nothing of it was kept: the transaction failed,
    // or every write was taken back.
    std::function<void()> abandoned;
  };
  // Changes the database; true keeps them, false takes them back.
  using Write = std::function<bool()>;

  CommitGroup(Database& db, Lock& lock, Hooks hooks)
      : db_(db), lock_(lock), hooks_(std::move(hooks)), writer_([this] { writeGroups(); }) {}
  ~CommitGroup() {
    {
      std::scoped_lock queue(queueLock_);
      stopping_ = true;
    }
    queued_.notify_one();
    writer_.join();
  }
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

  // Returns once the write is committed or taken back; throws what it (or the transaction) threw.
  void run(const Write& write) {
    Item item{.write = &write, .error = nullptr, .done = false};
    std::unique_lock queue(queueLock_);
    queue_.push_back(&item);
    queued_.notify_one();
    done_.wait(queue, [&] { return item.done; });
    if (item.error) std::rethrow_exception(item.error);
  }

  // Writes brought and not yet taken into a group (for tests that form a group on purpose).
  std::size_t queued() {
    std::scoped_lock queue(queueLock_);
    return queue_.size();
  }

 private:
  struct Item {
    const Write* write;
    std::exception_ptr error;
    bool done = false;
  };

  void lead() {
    std::scoped_lock guard(lock_);
    std::vector<Item*> group;
    {
      std::scoped_lock queue(queueLock_);
      group.swap(queue_);
    }
    bool kept = false;
    try {
      Transaction tx(db_);
      if (hooks_.began) hooks_.began();
      // A write alone needs no savepoint: the transaction is its own.
      bool alone = group.size() == 1;
      for (Item* item : group) kept = (alone ? runAlone(*item) : runOne(*item)) || kept;
      // With nothing kept there is nothing to commit: the transaction rolls back as it ends.
      if (kept) {
        if (hooks_.beforeCommit) hooks_.beforeCommit();
        tx.commit();
      }
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      for (Item* item : group)
        if (!item->error) item->error = failure;
      if (hooks_.abandoned) hooks_.abandoned();
      finish(group);
      return;
    }
    // The hooks run before the writes are answered: once run() returns, its group's hooks have run.
    if (!kept && hooks_.abandoned) hooks_.abandoned();
    if (kept && hooks_.afterCommit) hooks_.afterCommit();
    finish(group);
  }

  // One write in its savepoint; whether it is kept. Throws only when the transaction is lost with it.
  bool runOne(Item& item) {
    db_.prepare("SAVEPOINT one_write").run();
    bool keep = runAlone(item);
    if (!keep) db_.prepare("ROLLBACK TO one_write").run();
    db_.prepare("RELEASE one_write").run();
    return keep;
  }

  // The write itself; whether it is kept (not when it threw).
  bool runAlone(Item& item) {
    try {
      return (*item.write)();
    } catch (...) {
      item.error = std::current_exception();
      // Some failures (a full disk, for one) end the whole transaction.
      if (!db_.inTransaction()) throw;
      return false;
    }
  }

  void finish(const std::vector<Item*>& group) {
    std::scoped_lock queue(queueLock_);
    for (Item* item : group) item->done = true;
    done_.notify_all();
  }

  // The writer: a group as soon as a write is queued, the next one straight after it.
  void writeGroups() {
    std::unique_lock queue(queueLock_);
    while (true) {
      queued_.wait(queue, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      queue.unlock();
      lead();
      queue.lock();
    }
  }

  Database& db_;
  Lock& lock_;
  Hooks hooks_;
  std::mutex queueLock_;
  std::condition_variable queued_;
  std::condition_variable done_;
  std::vector<Item*> queue_;
  bool stopping_ = false;
  // Last: started once everything above is there.
  std::thread writer_;
};

}  // namespace elvane::server
