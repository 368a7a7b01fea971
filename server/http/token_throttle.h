// TokenThrottle: wrong tokens from one peer are slowed after a few a second.
//
// Tokens are long random strings, so guessing one is hopeless; still, a server
// should not check thousands of guesses a second for anyone who asks. Each peer
// address has a bucket of `burst` wrong tokens, refilled at `perSecond`:
//
//   1. a token that has already proved valid is always checked, so a working
//      client that shares the peer's address (every client on loopback does)
//      is never slowed by another one sending a stale token;
//   2. any other token is checked while the peer's bucket holds a guess;
//      when it is empty the request is refused unchecked (429, Retry-After);
//   3. a token that fails takes one guess from the bucket.
//
//   TokenThrottle throttle(TokenThrottle::Limits{});
//   if (std::optional<int> wait = throttle.refusal(peer, digest, now)) return tooManyGuesses(*wait);
//   if (valid) throttle.succeeded(digest); else throttle.failed(peer, now);
//
// Thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace elvane::server {

class TokenThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    double burst = 10;     // wrong tokens a peer may send at once
    double perSecond = 2;  // and then this many a second
  };

  explicit TokenThrottle(Limits limits) : limits_(limits) {}

  // Nothing when the token may be checked now; otherwise the whole seconds
  // (at least 1) until the peer may try again.
  std::optional<int> refusal(const std::string& peer, const std::string& tokenDigest, Clock::time_point now);
  void failed(const std::string& peer, Clock::time_point now);
  void succeeded(const std::string& tokenDigest);

 private:
  struct Bucket {
    double guesses = 0;
    Clock::time_point at;
  };
  // The peer's bucket brought up to now.
  Bucket& bucketOf(const std::string& peer, Clock::time_point now);

  Limits limits_;
  std::mutex lock_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::unordered_set<std::string> provenValid_;
};

}  // namespace elvane::server
