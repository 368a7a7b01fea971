// newUuid7: time-ordered identifiers (UUID version 7, RFC 9562 layout).
//
// Used for the ids of records the client creates (tasks, dependencies, trigger
// rules) and for every Idempotency-Key. Each id takes 16 fresh bytes from the
// system's cryptographically strong random source; the first six are then
// overwritten by the Unix time in milliseconds (most significant byte first),
// and the version (7) and variant (10) bits are set. There is no counter within
// a millisecond: ids of the same millisecond share their first 12 hex digits and
// are ordered at random among themselves.
//
//   std::string id = newUuid7();        // "0190f3a2-7c41-7d2e-9b1a-3f6c0e4d5a18"
//
// Safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace elvane {

using UuidBytes = std::array<std::uint8_t, 16>;

// A fresh id for the current time, in its 36-character text form.
std::string newUuid7();

// The 16 bytes of an id for the given Unix time in milliseconds, laid over
// `random` (16 random bytes, of which the first six are replaced by the time).
UuidBytes uuid7Bytes(std::uint64_t unixMillis, const UuidBytes& random);

// 32 lower-case hex digits in groups of 8, 4, 4, 4 and 12 joined by "-".
std::string formatUuid(const UuidBytes& bytes);

// Fills `out` from the system's cryptographically strong random source.
// Aborts the program if the source cannot be read: ids must never repeat.
void fillSecureRandom(std::uint8_t* out, std::size_t size);

}  // namespace elvane
