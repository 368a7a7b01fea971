// Instants as the client writes them: ISO 8601 in UTC with milliseconds and
// "Z" (the text rules of civil_time.h), and the clock.
//
//   std::string now = formatUtcInstant(std::chrono::system_clock::now());
//   // "2026-03-04T09:15:00.250Z"
//   formatUtcInstant(std::int64_t{0});                // "1970-01-01T00:00:00.000Z"
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "client/core/civil_time.h"

namespace elvane {

// YYYY-MM-DDTHH:MM:SS.sssZ for the given point in time (milliseconds truncated).
std::string formatUtcInstant(std::chrono::system_clock::time_point when);

// The current instant in the form above.
std::string nowUtcInstant();

// The current Unix time in milliseconds.
std::int64_t unixMillisNow();

}  // namespace elvane
