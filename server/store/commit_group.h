// CommitGroup: writes that threads bring at the same time share one transaction
// and one commit. Each write runs inside a savepoint of its own, so one that
// fails takes back only its own changes; none returns before the commit that
// holds it, so a write that returned is on disk as much as one committed alone.
//
//   CommitGroup<FairLock> commits(db, lock, {.beforeCommit = ..., .afterCommit = ...});
//   commits.run([&] { records.put("task", id, task); return true; });   // false: take it back
//
// The first write to arrive leads: it takes the lock, then runs every write
// queued by then, its own among them, on its own thread, and commits them.
// Writes that come meanwhile wait and go in the next group. A write's exception
// (after its changes are taken back) is thrown to the thread that brought it;
// when the transaction itself fails (the commit, or an error that ends it), every
// write of the group gets that failure and none of them is kept.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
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

  CommitGroup(Database& db, Lock& lock, Hooks hooks) : db_(db), lock_(lock), hooks_(std::move(hooks)) {}

  // Returns once the write is committed or taken back; throws what it (or the transaction) threw.
  void run(const Write& write) {
    Item item{.write = &write, .error = nullptr, .done = false};
    std::unique_lock queue(queueLock_);
    queue_.push_back(&item);
    while (!item.done) {
      if (leading_) {
        queueChanged_.wait(queue);
        continue;
      }
      leading_ = true;
      queue.unlock();
      lead();
      queue.lock();
      leading_ = false;
      queueChanged_.notify_all();
    }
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
    finish(group);
    if (!kept && hooks_.abandoned) hooks_.abandoned();
    if (kept && hooks_.afterCommit) hooks_.afterCommit();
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
    queueChanged_.notify_all();
  }

  Database& db_;
  Lock& lock_;
  Hooks hooks_;
  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::vector<Item*> queue_;
  bool leading_ = false;
};

}  // namespace elvane::server
