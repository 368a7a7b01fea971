/*
 * Passes checkpoint work from the committing connection to a background thread through a flag and
 * a condition variable. The log callback sets the flag, or copies inline at the upper threshold;
 * the loop clears it and copies with the lock released, so commits can still signal.
 */
#include "server/store/checkpointer.h"

#include <cstdio>
#include <string>

namespace elvane::server {

Checkpointer::Checkpointer(Database& writer) : writer_(writer) {
  std::string path = writer_.path();
  if (path.empty()) return;
  own_.emplace(Database::open(path));
  writer_.onLogWritten([this](int pages) { logWritten(pages); });
  thread_ = std::thread([this] { run(); });
}

Checkpointer::~Checkpointer() {
  if (!own_) return;
  // Removed first, so no later commit calls into an object being destroyed.
  writer_.onLogWritten(nullptr);
  {
    std::scoped_lock guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Checkpointer::logWritten(int pages) {
  if (pages >= kWriterPages) {
    try {
      writer_.checkpoint();
    } catch (const DatabaseError& e) {
      std::fprintf(stderr, "elvane-server: checkpoint: %s\n", e.what());
    }
    return;
  }
  if (pages < kStartPages) return;
  {
    std::scoped_lock guard(lock_);
    due_ = true;
  }
  wake_.notify_all();
}

void Checkpointer::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return due_ || stopping_; });
    if (stopping_) return;
    // Cleared before the copy, so a commit arriving during it asks for another round.
    due_ = false;
    guard.unlock();
    try {
      own_->checkpoint();
    } catch (const DatabaseError& e) {
      // Busy or failing now: the next commit past the threshold asks again.
      std::fprintf(stderr, "elvane-server: checkpoint: %s\n", e.what());
    }
    guard.lock();
  }
}

}  // namespace elvane::server
