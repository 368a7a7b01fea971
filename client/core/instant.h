// Instants as the client writes them: ISO 8601 in UTC with milliseconds and "Z".
//
//   std::string now = formatUtcInstant(std::chrono::system_clock::now());
//   // "2026-03-04T09:15:00.250Z"
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace elvane {

// YYYY-MM-DDTHH:MM:SS.sssZ for the given point in time (milliseconds truncated).
std::string formatUtcInstant(std::chrono::system_clock::time_point when);

// YYYY-MM-DDTHH:MM:SS.sssZ for a Unix time in milliseconds.
std::string formatUtcInstantMillis(std::int64_t unixMillis);

// The current instant in the form above.
std::string nowUtcInstant();

// The current Unix time in milliseconds.
std::int64_t unixMillisNow();

}  // namespace elvane
