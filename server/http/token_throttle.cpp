/*
 * Keeps a token bucket per peer and a set of digests that have proved valid, both under one lock.
 * A caller asks refusal() first, checks the token if allowed, then reports the result through
 * failed() or succeeded(). Buckets have no timer: they are refilled from the elapsed time whenever
 * they are looked up.
 */
#include "server/http/token_throttle.h"

#include <algorithm>
#include <cmath>

namespace elvane::server {

namespace {

// Past these sizes the tables are trimmed, so a flood of addresses or tokens cannot grow them without end.
constexpr std::size_t kMaxPeers = 4096;
constexpr std::size_t kMaxProvenTokens = 256;

}  // namespace

TokenThrottle::Bucket& TokenThrottle::bucketOf(const std::string& peer, Clock::time_point now) {
  auto it = buckets_.find(peer);
  if (it == buckets_.end()) {
    if (buckets_.size() >= kMaxPeers) {
      // Peers whose bucket has filled again owe nothing: forget them first.
      for (auto b = buckets_.begin(); b != buckets_.end();) {
        double seconds = std::chrono::duration<double>(now - b->second.at).count();
        b = b->second.guesses + seconds * limits_.perSecond >= limits_.burst ? buckets_.erase(b)
                                                                             : std::next(b);
      }
      if (buckets_.size() >= kMaxPeers) buckets_.clear();
    }
    // A new peer starts with a full bucket, so its first token is not held back.
    it = buckets_.emplace(peer, Bucket{limits_.burst, now}).first;
  }
  Bucket& bucket = it->second;
  double seconds = std::chrono::duration<double>(now - bucket.at).count();
  // With the default limits a bucket empty 3 seconds ago holds 6 guesses now; after 5 seconds or
  // more it holds 10, the burst.
  bucket.guesses = std::min(limits_.burst, bucket.guesses + seconds * limits_.perSecond);
  bucket.at = now;
  return bucket;
}

std::optional<int> TokenThrottle::refusal(const std::string& peer, const std::string& tokenDigest,
                                          Clock::time_point now) {
  std::scoped_lock guard(lock_);
  // 1.
  if (provenValid_.count(tokenDigest) > 0) return std::nullopt;
  // 2.
  Bucket& bucket = bucketOf(peer, now);
  if (bucket.guesses >= 1) return std::nullopt;
  // The time until one whole guess is back: at 0.25 a second, an empty bucket gives 4 seconds.
  // Without a refill rate there is nothing to divide by, so 60 stands in.
  double wait = limits_.perSecond > 0 ? (1 - bucket.guesses) / limits_.perSecond : 60;
  return std::max(1, static_cast<int>(std::ceil(wait)));
}

void TokenThrottle::failed(const std::string& peer, Clock::time_point now) {
  std::scoped_lock guard(lock_);
  // 3.
  Bucket& bucket = bucketOf(peer, now);
  // Requests allowed together may all fail; the floor keeps them from running up a debt.
  bucket.guesses = std::max(0.0, bucket.guesses - 1);
}

void TokenThrottle::succeeded(const std::string& tokenDigest) {
  std::scoped_lock guard(lock_);
  if (provenValid_.size() >= kMaxProvenTokens) provenValid_.clear();
  provenValid_.insert(tokenDigest);
}

}  // namespace elvane::server
