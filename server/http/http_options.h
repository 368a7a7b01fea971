// HttpOptions: how the server's HTTP layer behaves — the live stream's
// timing, the threads that run the service's work, and the limits every
// request is held to.
#pragma once

#include <chrono>
#include <cstddef>

#include "server/http/token_throttle.h"

namespace elvane::server {

struct HttpOptions {
  // The live stream: a comment line after this long without an event, and
  // the reconnection delay it announces.
  std::chrono::milliseconds heartbeat{15'000};
  int retryMillis = 3'000;
  // The streams are told of commits at most once in this long: a burst of writes is one
  // "change" to each stream, and telling a thousand streams does not hold up the loop per write.
  std::chrono::milliseconds changeSpacing{20};
  // Threads that run requests against the service (they wait on the
  // database); the connections themselves live on one event loop, the live
  // streams on another.
  std::size_t workerThreads = 8;
  // Threads that run the requests whose endpoint waits on another server (an
  // ntfy test ping), apart from those, so they never hold up the database's.
  std::size_t networkThreads = 2;
  // At most this many such requests wait for one of those threads; past that a
  // request is answered 503 with a Retry-After at once.
  std::size_t networkQueue = 32;
  // JSON answers to clients on this machine go gzip too, like those to any other
  // client that accepts it (answer_encoding.h); for measuring that path.
  bool gzipOnLoopback = false;

  // One request's limits: its body (413), its target (414) and its whole header (431).
  std::size_t maxBodyBytes = 1024 * 1024;
  std::size_t maxTargetBytes = 8192;
  std::size_t maxHeaderBytes = 64 * 1024;
  // How long a new connection may wait before it sends its first request, and
  // an idle kept-alive connection before it sends its next one.
  std::chrono::milliseconds firstRequestWait{5'000};
  std::chrono::milliseconds keepAliveWait{2'000};
  // How long a request may take to arrive whole once it has begun (a slow
  // sender is cut off then), and an answer to be taken by the client.
  std::chrono::milliseconds requestTimeout{30'000};
  std::chrono::milliseconds writeTimeout{30'000};

  TokenThrottle::Limits tokenGuesses;
};

}  // namespace elvane::server
