// API tokens: made from the system's cryptographically strong random source,
// kept only as their SHA-256 digest, compared in constant time.
//
//   std::string token = makeApiToken();          // "elvane_" + 43 random characters
//   std::string digest = tokenDigest(token);     // 64 lower-case hex digits; this is what is stored
//   digestsEqual(digest, tokenDigest(presented)); // constant time
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace elvane::server {

inline constexpr std::string_view kTokenPrefix = "elvane_";

// Fills the buffer from getrandom(2); aborts the process when the kernel has no randomness to give.
void fillRandom(void* buffer, std::size_t size);

std::string makeApiToken();
std::string tokenDigest(std::string_view token);
bool digestsEqual(std::string_view a, std::string_view b);

// A fresh UUID version 7 (time-ordered) in its 36-character text form.
std::string newUuid7(long long nowMillis);

}  // namespace elvane::server
