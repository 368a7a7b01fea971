#include "client/core/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace elvane {
namespace {

// The zones whose clocks the engine is held to: every kind of rule there is
// (none, northern and southern summer time, half-hour and half-hour-summer
// offsets, rules that changed after 2020, Ramadan breaks).
const char* const kZones[] = {
    "America/New_York", "America/Los_Angeles", "America/Mexico_City", "America/Asuncion",
    "America/Nuuk",     "America/Sao_Paulo",   "America/Santiago",    "Europe/London",
    "Europe/Berlin",    "Africa/Casablanca",   "Asia/Tehran",         "Asia/Kolkata",
    "Asia/Tokyo",       "Australia/Sydney",    "Australia/Lord_Howe",
};
constexpr int kFirstYear = 2015;
constexpr int kLastYear = 2030;

// A zone's offsets read independently of the engine: zdump's transitions
// (the C library's own reading of the tzdata files).
struct Span {
  std::int64_t from = 0;  // seconds since the epoch; the span runs to the next one's from
  int offset = 0;         // seconds east of UTC
};

int monthNumber(const std::string& name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (name == kMonths[i]) return i + 1;
  }
  return 0;
}

std::vector<Span> zdumpSpans(const std::string& zone) {
  const std::string command = "zdump -v -c 1900," + std::to_string(kLastYear + 2) + " " + zone;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<Span> spans;
  if (!pipe) return spans;
  char buffer[512];
  bool before = true;  // zdump prints each transition as its last second before and its first after
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
    std::istringstream line(buffer);
    std::string name, weekday, month, clock, ut;
    int day = 0, year = 0;
    if (!(line >> name >> weekday >> month >> day >> clock >> year >> ut) || ut != "UT") continue;
    const std::string text(buffer);
    const std::size_t gmtoff = text.find("gmtoff=");
    if (gmtoff == std::string::npos) continue;
    int hour = 0, minute = 0, second = 0;
    std::sscanf(clock.c_str(), "%d:%d:%d", &hour, &minute, &second);
    const std::int64_t at = daysFromCivil(year, monthNumber(month), day) * 86400 + hour * 3600 + minute * 60 + second;
    const int offset = std::stoi(text.substr(gmtoff + 7));
    if (!before) spans.push_back({at, offset});
    if (before && spans.empty()) spans.push_back({INT64_MIN / 2, offset});
    before = !before;
  }
  return spans;
}

std::int64_t zdumpOffsetAt(const std::vector<Span>& spans, std::int64_t at) {
  auto after = std::upper_bound(spans.begin(), spans.end(), at,
                                [](std::int64_t t, const Span& s) { return t < s.from; });
  return std::prev(after)->offset;
}

// The rule for a wall-clock time (seconds read as UTC), from the spans: the
// earliest instant that shows it; for a time no instant shows, the time read
// with the offset in force before the gap.
std::int64_t zdumpInstantOf(const std::vector<Span>& spans, std::int64_t wall) {
  constexpr std::int64_t kReach = 26 * 3600;  // more than any offset
  auto first = std::upper_bound(spans.begin(), spans.end(), wall - kReach,
                                [](std::int64_t t, const Span& s) { return t < s.from; });
  std::size_t i = static_cast<std::size_t>(std::prev(first) - spans.begin());
  std::optional<std::int64_t> earliest;
  std::optional<std::int64_t> skipped;
  for (; i < spans.size() && spans[i].from <= wall + kReach; ++i) {
    const std::int64_t at = wall - spans[i].offset;
    const std::int64_t end = i + 1 < spans.size() ? spans[i + 1].from : INT64_MAX;
    if (at >= spans[i].from && at < end && (!earliest || at < *earliest)) earliest = at;
    // In the gap before span i + 1: too late for span i, too early for span i + 1.
    if (i + 1 < spans.size() && at >= end && wall - spans[i + 1].offset < end) skipped = at;
  }
  return earliest.value_or(skipped.value_or(INT64_MIN));
}

TEST(TimeZoneTest, AgreesWithTheTzdataFilesEveryQuarterHourFrom2015To2030) {
  const std::int64_t from = daysFromCivil(kFirstYear, 1, 1) * 86400;
  const std::int64_t to = daysFromCivil(kLastYear + 1, 1, 1) * 86400;
  for (const char* name : kZones) {
    SCOPED_TRACE(name);
    const std::vector<Span> spans = zdumpSpans(name);
    ASSERT_GT(spans.size(), 1u) << "zdump read no transitions";
    const std::optional<TimeZone> zone = TimeZone::find(name);
    ASSERT_TRUE(zone.has_value());
    int offsetDifferences = 0;
    int wallDifferences = 0;
    for (std::int64_t t = from; t < to; t += 15 * 60) {
      // The instant to wall-clock direction: the offset in force.
      if (zone->offsetAt(t * 1000) != zdumpOffsetAt(spans, t) * 1000 && ++offsetDifferences <= 3) {
        ADD_FAILURE() << "offset at " << formatUtcInstant(t * 1000) << ": " << zone->offsetAt(t * 1000) / 1000
                      << " s, zdump " << zdumpOffsetAt(spans, t);
      }
      // The wall-clock to instant direction: t read as a wall-clock time.
      const CivilDateTime wall = civilFromMillis(t * 1000);
      const std::int64_t expected = zdumpInstantOf(spans, t) * 1000;
      if (zone->instantOf(wall) != expected && ++wallDifferences <= 3) {
        ADD_FAILURE() << "wall-clock " << formatUtcInstant(t * 1000) << " read as "
                      << formatUtcInstant(zone->instantOf(wall)) << ", zdump " << formatUtcInstant(expected);
      }
    }
    EXPECT_EQ(offsetDifferences, 0);
    EXPECT_EQ(wallDifferences, 0);
  }
}

std::int64_t at(const char* instant) { return parseInstant(instant).value(); }

TEST(TimeZoneTest, GapsAndOverlapsReadAsTheyAreResolved) {
  using Kind = TimeReading::Kind;
  struct Case {
    const char* name;
    const char* zone;
    CivilDateTime wall;
    Kind kind;
    const char* pre;  // instantOf: the gap's length later, or the first of two
    const char* transition;
    const char* post;
  } cases[] = {
      {"an ordinary time", "America/New_York", {2026, 7, 1, 9, 0}, Kind::unique, "2026-07-01T13:00:00Z",
       "2026-07-01T13:00:00Z", "2026-07-01T13:00:00Z"},
      {"inside the spring-forward gap", "America/New_York", {2026, 3, 8, 2, 30}, Kind::skipped,
       "2026-03-08T07:30:00Z", "2026-03-08T07:00:00Z", "2026-03-08T06:30:00Z"},
      {"the gap's first minute", "America/New_York", {2026, 3, 8, 2, 0}, Kind::skipped, "2026-03-08T07:00:00Z",
       "2026-03-08T07:00:00Z", "2026-03-08T06:00:00Z"},
      {"the first minute after the gap", "America/New_York", {2026, 3, 8, 3, 0}, Kind::unique,
       "2026-03-08T07:00:00Z", "2026-03-08T07:00:00Z", "2026-03-08T07:00:00Z"},
      {"the repeated hour of the fall-back", "America/New_York", {2026, 11, 1, 1, 30}, Kind::repeated,
       "2026-11-01T05:30:00Z", "2026-11-01T06:00:00Z", "2026-11-01T06:30:00Z"},
      {"a Berlin gap", "Europe/Berlin", {2026, 3, 29, 2, 30}, Kind::skipped, "2026-03-29T01:30:00Z",
       "2026-03-29T01:00:00Z", "2026-03-29T00:30:00Z"},
      {"a Berlin overlap", "Europe/Berlin", {2026, 10, 25, 2, 30}, Kind::repeated, "2026-10-25T00:30:00Z",
       "2026-10-25T01:00:00Z", "2026-10-25T01:30:00Z"},
      {"a half-hour gap", "Australia/Lord_Howe", {2026, 10, 4, 2, 15}, Kind::skipped, "2026-10-03T15:45:00Z",
       "2026-10-03T15:30:00Z", "2026-10-03T15:15:00Z"},
      {"a half-hour overlap", "Australia/Lord_Howe", {2026, 4, 5, 1, 45}, Kind::repeated,
       "2026-04-04T14:45:00Z", "2026-04-04T15:00:00Z", "2026-04-04T15:15:00Z"},
      {"a midnight that does not exist", "America/Asuncion", {2024, 10, 6, 0, 30}, Kind::skipped,
       "2024-10-06T04:30:00Z", "2024-10-06T04:00:00Z", "2024-10-06T03:30:00Z"},
      {"Mexico City has kept standard time since 2023", "America/Mexico_City", {2025, 7, 1, 12, 0}, Kind::unique,
       "2025-07-01T18:00:00Z", "2025-07-01T18:00:00Z", "2025-07-01T18:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeZone zone = TimeZone::find(c.zone).value();
    const TimeReading r = zone.read(c.wall);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(formatUtcInstant(r.pre), formatUtcInstant(at(c.pre)));
    EXPECT_EQ(formatUtcInstant(r.transition), formatUtcInstant(at(c.transition)));
    EXPECT_EQ(formatUtcInstant(r.post), formatUtcInstant(at(c.post)));
    EXPECT_EQ(zone.instantOf(c.wall), r.pre);
  }
}

TEST(TimeZoneTest, WallClockFieldsCarryMillisecondsAndRunOver) {
  const TimeZone berlin = TimeZone::find("Europe/Berlin").value();
  EXPECT_EQ(berlin.civilAt(at("2026-03-29T01:00:00.250Z")), (CivilDateTime{2026, 3, 29, 3, 0, 0, 250}));
  EXPECT_EQ(berlin.civilAt(at("1969-12-31T23:59:59.999Z")), (CivilDateTime{1970, 1, 1, 0, 59, 59, 999}));
  EXPECT_EQ(formatUtcInstant(berlin.instantOf({2026, 1, 32, 24, 0, 0, 1500})), "2026-02-01T23:00:01.500Z");
  EXPECT_EQ(berlin.offsetAt(at("2026-07-01T00:00:00Z")), 2 * kMillisPerHour);
  EXPECT_EQ(berlin.nextTransition(at("2026-07-01T00:00:00Z")), at("2026-10-25T01:00:00Z"));
  EXPECT_EQ(TimeZone::utc().nextTransition(0), std::nullopt);
}

TEST(TimeZoneTest, FindsZonesByNameOnlyInTheZoneDatabase) {
  struct Case {
    const char* name;
    const char* found;  // the name reported, or nullptr when refused
  } cases[] = {
      {"America/New_York", "America/New_York"},
      {"america/new_york", "America/New_York"},
      {"US/Eastern", "US/Eastern"},
      {"UTC", "UTC"},
      {"Etc/GMT+5", "Etc/GMT+5"},
      {"", nullptr},
      {"Not/AZone", nullptr},
      {"../../../etc/passwd", nullptr},
      {"/etc/localtime", nullptr},
      {"America/../Europe/Berlin", nullptr},
      {"localtime", nullptr},
      {"right/Europe/Berlin", nullptr},
      {"Europe/Berlin\n", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<TimeZone> zone = TimeZone::find(c.name);
    if (c.found == nullptr) {
      EXPECT_FALSE(zone.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(zone.has_value()) << c.name;
    EXPECT_EQ(zone->name(), c.found);
  }
  EXPECT_EQ(TimeZone::find("Etc/GMT+5")->offsetAt(0), -5 * kMillisPerHour);
  EXPECT_TRUE(TimeZone::find("europe/berlin") == TimeZone::find("Europe/Berlin"));
}

TEST(TimeZoneTest, FixedAndDefinedZonesAnswerLikeAnyOther) {
  const TimeZone india = TimeZone::fixed(5 * 3600 + 1800);
  EXPECT_EQ(india.name(), "UTC+05:30");
  EXPECT_EQ(india.civilAt(0), (CivilDateTime{1970, 1, 1, 5, 30}));
  EXPECT_EQ(TimeZone::fixed(0).name(), "UTC");
  EXPECT_EQ(TimeZone::fixed(-(3 * 3600 + 1800)).name(), "UTC-03:30");

  // New York's rules of 2026 written out as a calendar would define them.
  const std::vector<ZoneTransition> transitions = {
      {at("2026-03-08T07:00:00Z"), -4 * 3600, true, "EDT"},
      {at("2026-11-01T06:00:00Z"), -5 * 3600, false, "EST"},
  };
  const std::optional<TimeZone> defined = TimeZone::defined("Eastern", -5 * 3600, transitions);
  ASSERT_TRUE(defined.has_value());
  EXPECT_EQ(defined->name(), "Eastern");
  const TimeZone newYork = TimeZone::find("America/New_York").value();
  for (const CivilDateTime& wall : {CivilDateTime{2026, 1, 10, 9}, CivilDateTime{2026, 3, 8, 2, 30},
                                    CivilDateTime{2026, 7, 1, 12}, CivilDateTime{2026, 11, 1, 1, 30},
                                    CivilDateTime{2026, 12, 24, 18}}) {
    EXPECT_EQ(defined->instantOf(wall), newYork.instantOf(wall)) << formatIsoDate(wall.date());
    EXPECT_EQ(defined->civilAt(newYork.instantOf(wall)), newYork.civilAt(newYork.instantOf(wall)));
  }
  EXPECT_TRUE(TimeZone::defined("Eastern", -5 * 3600, transitions) == defined);
  EXPECT_FALSE(TimeZone::defined("Nowhere", 0, {}).has_value());
  EXPECT_FALSE(TimeZone::defined("Too far", 0, {{0, 25 * 3600, false, ""}}).has_value());
  // Clocks back two hours an hour after going forward one: the second change
  // crosses the first. Refused, and the next definition is read as if it had
  // never been asked.
  const std::vector<ZoneTransition> crossing = {{0, 3600, false, ""}, {3600 * 1000, -3600, false, ""}};
  EXPECT_FALSE(TimeZone::defined("Crossing", 0, crossing).has_value());
  EXPECT_FALSE(TimeZone::defined("Crossing", 0, crossing).has_value());
  const std::optional<TimeZone> after = TimeZone::defined("After", 0, {{0, 3600, false, ""}});
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->offsetAt(0), kMillisPerHour);
}

// Each thread keeps the spans between changes it met: an answer must not
// depend on what the thread asked before, nor on other threads asking at once.
TEST(TimeZoneTest, AnswersDoNotDependOnWhatWasAskedBefore) {
  // Changes three hours apart that move the clock by two hours either way, so
  // that neighbouring spans show the same wall-clock times.
  std::vector<ZoneTransition> jumpy;
  for (int change = 0; change < 8; ++change) {
    jumpy.push_back(
        {at("2026-06-01T00:00:00Z") + change * 3 * kMillisPerHour, (change % 2 == 0 ? 3 : 1) * 3600, false, ""});
  }
  const std::vector<TimeZone> zones = {TimeZone::find("America/New_York").value(),
                                       TimeZone::find("Australia/Lord_Howe").value(),
                                       TimeZone::find("Asia/Tokyo").value(), TimeZone::fixed(-9 * 3600),
                                       TimeZone::defined("Jumpy", 0, jumpy).value()};
  std::vector<std::int64_t> instants;
  for (const char* day : {"2026-03-08", "2026-04-04", "2026-06-01", "2026-11-01", "1890-01-01", "2150-07-01"}) {
    for (int minutes = -26 * 60; minutes <= 26 * 60; minutes += 45) {
      instants.push_back(at((std::string(day) + "T03:00:00Z").c_str()) + minutes * kMillisPerMinute + 250);
    }
  }
  struct Answer {
    std::int64_t offset;
    CivilDateTime civil;
    TimeReading reading;
    bool operator==(const Answer& o) const {
      return offset == o.offset && civil == o.civil && reading.kind == o.reading.kind && reading.pre == o.reading.pre &&
             reading.transition == o.reading.transition && reading.post == o.reading.post;
    }
  };
  auto answer = [](const TimeZone& zone, std::int64_t instant) {
    return Answer{zone.offsetAt(instant), zone.civilAt(instant), zone.read(civilFromMillis(instant))};
  };
  // Every question on a thread of its own, that never asked anything before.
  std::vector<Answer> cold;
  for (const TimeZone& zone : zones) {
    for (std::int64_t instant : instants) {
      std::thread([&] { cold.push_back(answer(zone, instant)); }).join();
    }
  }
  // The same questions in other orders on four threads at once.
  std::vector<std::vector<Answer>> warm(4, std::vector<Answer>(cold.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < warm.size(); ++t) {
    threads.emplace_back([&, t] {
      const std::size_t n = cold.size();
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = t % 2 == 0 ? (k * 7919 + t) % n : n - 1 - k;  // scattered, or backwards
        warm[t][i] = answer(zones[i / instants.size()], instants[i % instants.size()]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < warm.size(); ++t) {
    int differences = 0;
    for (std::size_t i = 0; i < cold.size(); ++i) {
      if (!(warm[t][i] == cold[i]) && ++differences <= 3) {
        ADD_FAILURE() << "thread " << t << ": " << zones[i / instants.size()].name() << " at "
                      << formatUtcInstant(instants[i % instants.size()]);
      }
    }
    EXPECT_EQ(differences, 0);
  }
}

}  // namespace
}  // namespace elvane
