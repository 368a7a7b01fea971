// Time zones: the one engine that turns instants into wall-clock time and
// back, for the client and the local server alike. It reads the machine's
// tzdata (/usr/share/zoneinfo, or $TZDIR) through CCTZ, so it is exactly as
// current as the tzdata the user keeps installed; no other zone data decides
// any time in the program.
//
//   std::optional<TimeZone> berlin = TimeZone::find("europe/berlin");   // letter case ignored
//   berlin->name();                                  // "Europe/Berlin"
//   berlin->offsetAt(1774749600000);                 // 7200000 (summer time, in ms)
//   berlin->civilAt(1774749600000);                  // 2026-03-29 04:00:00.000
//   TimeReading r = berlin->read({2026, 3, 29, 2, 30});
//   r.kind;                                          // TimeReading::Kind::skipped
//   berlin->instantOf({2026, 3, 29, 2, 30});         // 03:30 summer time: the gap's length later
//
// Reading a wall-clock time (read, instantOf):
//   1. A time the zone shows once has one instant: pre, transition and post
//      are that instant.
//   2. A time the zone skips (clocks going forward) has none. pre reads it
//      with the offset in force before the change, which lands it the gap's
//      length later (02:30 on a night that skips 02:00-03:00 becomes 03:30);
//      post reads it with the later offset; transition is the change itself.
//   3. A time the zone shows twice (clocks going back) has two: pre is the
//      first, post the second, transition the change between them.
// instantOf gives pre: a skipped time moves forward by the gap, a repeated
// time is its first occurrence.
//
// Zones are found by IANA name ("UTC", "Etc/GMT+5" and links such as
// "US/Eastern" are names); a name is never a path, so nothing outside the zone
// database is read. Zones can also be defined in this engine's own terms — a
// fixed offset, or a list of transitions (a calendar's own zone definition) —
// and then answer like any other. A TimeZone is a small value, cheap to copy;
// zones, once loaded, live as long as the process and may be used from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/civil_time.h"

namespace elvane {

// The answer of a zone for a wall-clock time (the rule in the banner above).
// Instants in milliseconds since the Unix epoch.
struct TimeReading {
  enum class Kind { unique, skipped, repeated };
  Kind kind = Kind::unique;
  std::int64_t pre = 0;
  std::int64_t transition = 0;
  std::int64_t post = 0;
};

// A zone's change of offset: from this instant on (milliseconds since the
// Unix epoch), the zone's offset from UTC is offsetSeconds.
struct ZoneTransition {
  std::int64_t at = 0;
  int offsetSeconds = 0;
  bool daylight = false;
  std::string abbreviation;  // "CEST"; may be empty
};

class TimeZone {
 public:
  // The zone of that IANA name in the machine's tzdata, letter case ignored;
  // nothing when the name is empty, not a zone name, or not in the tzdata.
  static std::optional<TimeZone> find(std::string_view name);
  static TimeZone utc();
  // A zone always offsetSeconds from UTC (east positive), named like
  // "UTC+05:30"; offsets are clamped to ±24 hours.
  static TimeZone fixed(int offsetSeconds);
  // The machine's own zone ($TZ, else /etc/localtime, else /etc/timezone), as
  // it was when first asked; UTC when none of them names a zone of the tzdata.
  static TimeZone system();
  // A zone defined by its transitions (in any order; at least one), offset
  // initialOffsetSeconds before the first of them and the last one's offset
  // after the last. Nothing when the definition cannot be used (offsets
  // beyond ±24 hours, more than 4096 transitions, a change that takes the
  // clock back past the one before it). The same definition gives
  // the same zone; the name is only what name() reports.
  static std::optional<TimeZone> defined(std::string name, int initialOffsetSeconds,
                                         std::vector<ZoneTransition> transitions);

  // The name as found or given ("America/New_York", "US/Eastern", "UTC").
  const std::string& name() const;

  // Offset from UTC at the instant, in milliseconds (east positive).
  std::int64_t offsetAt(std::int64_t unixMillis) const;
  // The wall-clock time the zone shows at the instant.
  CivilDateTime civilAt(std::int64_t unixMillis) const;

  // The zone's answer for a wall-clock time; milliseconds are carried along,
  // fields out of range run over into the next minute, day, month.
  TimeReading read(const CivilDateTime& local) const;
  // read(local).pre.
  std::int64_t instantOf(const CivilDateTime& local) const;

  // The first change of offset strictly after the instant, if the zone has one.
  std::optional<std::int64_t> nextTransition(std::int64_t unixMillis) const;

  // The same zone (same data), whatever name it was found by.
  bool operator==(const TimeZone& other) const;

  struct Impl;

 private:
  explicit TimeZone(const Impl* impl) : impl_(impl) {}
  const Impl* impl_;  // interned for the life of the process
};

}  // namespace elvane
