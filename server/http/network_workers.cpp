/*
 * Posts work to a thread pool and refuses it once maxWaiting_ pieces are queued.
 */
#include "server/http/network_workers.h"

#include <boost/asio/post.hpp>

namespace elvane::server {

NetworkWorkers::NetworkWorkers(std::size_t threads, std::size_t maxWaiting)
    : maxWaiting_(maxWaiting), pool_(threads) {}

bool NetworkWorkers::tryPost(std::function<void()> work) {
  if (waiting_.fetch_add(1) >= maxWaiting_) {
    waiting_.fetch_sub(1);
    return false;
  }
  boost::asio::post(pool_, [this, work = std::move(work)] {
    // Lowered before the work runs: running requests hold no waiting place.
    waiting_.fetch_sub(1);
    work();
  });
  return true;
}

}  // namespace elvane::server
