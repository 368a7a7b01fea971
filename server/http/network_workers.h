// NetworkWorkers: the threads that run the requests whose endpoint waits on
// another server (route_table.h's Waits), and a bound on how many requests
// may wait for one of them. Past the bound a request is turned away at once,
// so that a burst of them is not queued for minutes behind slow servers.
//
//   NetworkWorkers network(2, 32);
//   if (!network.tryPost([] { ... })) ...   // 32 are waiting already: answer 503
//
// Destroyed, it lets the requests under way finish and drops those waiting.
#pragma once

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <functional>

namespace elvane::server {

class NetworkWorkers {
 public:
  NetworkWorkers(std::size_t threads, std::size_t maxWaiting);

  // Runs the work on one of the threads, unless maxWaiting requests already wait for one:
  // then the work is not taken (false).
  bool tryPost(std::function<void()> work);

 private:
  std::size_t maxWaiting_;
  std::atomic<std::size_t> waiting_{0};
  // Last: destroyed first, while the count its work lowers still exists.
  boost::asio::thread_pool pool_;
};

}  // namespace elvane::server
