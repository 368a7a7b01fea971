#include "client/core/time_zone.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <cctz/zone_info_source.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace elvane {

struct TimeZone::Impl {
  std::string name;
  cctz::time_zone zone;
};

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

constexpr int kLargestOffset = 24 * 3600;
constexpr std::size_t kMostTransitions = 4096;
// Defined zones are served to CCTZ under names that no tzdata file has.
constexpr std::string_view kDefinedPrefix = "elvane-defined:";

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string zoneDirectory() {
  const char* dir = std::getenv("TZDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
}

// A name of the zone database: letters, digits and "/_+-", no empty, "." or
// ".." segment, so that it never reaches a file outside the database.
bool isZoneNameShape(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/') return false;
  std::size_t segment = 0;
  for (char c : name) {
    const bool ordinary = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '+' || c == '-' || c == '.';
    if (c == '/') {
      if (segment == 0) return false;
      segment = 0;
      continue;
    }
    if (!ordinary) return false;
    ++segment;
  }
  return name.find("..") == std::string_view::npos && name.find("/.") == std::string_view::npos &&
         name.front() != '.';
}

// ---------------------------------------------------------------------------
// Defined zones, written as TZif data that CCTZ reads through its source hook.

void putBig(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct TimeType {
  int offset = 0;
  bool daylight = false;
  std::string abbreviation;
  bool operator==(const TimeType&) const = default;
};

std::string tzifHeader(std::size_t types, std::size_t chars, std::size_t times) {
  std::string out = "TZif2";
  out.append(15, '\0');
  putBig(out, 0, 4);      // isutcnt
  putBig(out, 0, 4);      // isstdcnt
  putBig(out, 0, 4);      // leapcnt
  putBig(out, times, 4);  // timecnt
  putBig(out, types, 4);  // typecnt
  putBig(out, chars, 4);  // charcnt
  return out;
}

std::string abbreviationOf(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '+' || c == '-';
    if (allowed && out.size() < 6) out += c;
  }
  return out.size() >= 3 ? out : std::string();
}

// TZif version 2: an empty version-1 block, then the 64-bit transitions and
// an empty footer (the last offset holds for ever).
std::string tzifOf(int initialOffset, const std::vector<ZoneTransition>& transitions) {
  std::vector<TimeType> types{{initialOffset, false, ""}};
  std::vector<std::pair<std::int64_t, std::size_t>> times;
  for (const ZoneTransition& t : transitions) {
    TimeType type{t.offsetSeconds, t.daylight, abbreviationOf(t.abbreviation)};
    auto found = std::find(types.begin(), types.end(), type);
    const std::size_t index = static_cast<std::size_t>(found - types.begin());
    if (found == types.end()) types.push_back(type);
    times.emplace_back(floorDiv(t.at, 1000), index);
  }
  std::string chars;
  std::vector<std::size_t> charIndex;
  for (const TimeType& type : types) {
    charIndex.push_back(chars.size());
    chars += type.abbreviation;
    chars += '\0';
  }
  std::string out = tzifHeader(1, 1, 0);
  putBig(out, static_cast<std::uint32_t>(initialOffset), 4);
  out += '\0';
  out += '\0';
  out += '\0';
  out += tzifHeader(types.size(), chars.size(), times.size());
  for (const auto& [at, type] : times) putBig(out, static_cast<std::uint64_t>(at), 8);
  for (const auto& [at, type] : times) out += static_cast<char>(type);
  for (std::size_t i = 0; i < types.size(); ++i) {
    putBig(out, static_cast<std::uint32_t>(types[i].offset), 4);
    out += static_cast<char>(types[i].daylight ? 1 : 0);
    out += static_cast<char>(charIndex[i]);
  }
  out += chars;
  out += "\n\n";
  return out;
}

class BytesSource : public cctz::ZoneInfoSource {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(void* ptr, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(ptr, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  int Skip(std::size_t offset) override {
    if (offset > bytes_.size() - at_) return -1;
    at_ += offset;
    return 0;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// The registry: every zone handed out, by its lower-case name or definition.

class ZoneRegistry {
 public:
  static ZoneRegistry& instance() {
    static ZoneRegistry registry;
    return registry;
  }

  const TimeZone::Impl* find(std::string_view name) {
    // Callers ask for the same zone over and over (the user's, by name, for
    // every date of a line): the last one found on this thread answers at once.
    thread_local std::string lastName;
    thread_local const TimeZone::Impl* lastFound = nullptr;
    if (lastFound != nullptr && name == lastName) return lastFound;
    const TimeZone::Impl* found = load(name);
    if (found != nullptr) {
      lastName.assign(name);
      lastFound = found;
    }
    return found;
  }

  const TimeZone::Impl* load(std::string_view name) {
    if (!isZoneNameShape(name)) return nullptr;
    const std::string key = lowerAscii(name);
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = zones_.find(key); it != zones_.end()) return it->second.get();
    std::string spelling(name);
    if (!names_.empty()) {
      auto known = names_.find(key);
      if (known == names_.end()) return nullptr;
      spelling = known->second;
    }
    cctz::time_zone zone;
    if (!cctz::load_time_zone(spelling, &zone)) return nullptr;
    auto impl = std::make_unique<TimeZone::Impl>(TimeZone::Impl{spelling, zone});
    return zones_.emplace(key, std::move(impl)).first->second.get();
  }

  const TimeZone::Impl* fixed(int offset) {
    offset = std::clamp(offset, -kLargestOffset, kLargestOffset);
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = fixedZones_.find(offset); it != fixedZones_.end()) return it->second.get();
    const int magnitude = offset < 0 ? -offset : offset;
    char name[24];
    if (magnitude % 60 == 0) {
      std::snprintf(name, sizeof name, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                    magnitude / 60 % 60);
    } else {
      std::snprintf(name, sizeof name, "UTC%c%02d:%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                    magnitude / 60 % 60, magnitude % 60);
    }
    auto impl = std::make_unique<TimeZone::Impl>(
        TimeZone::Impl{offset == 0 ? "UTC" : name, cctz::fixed_time_zone(cctz::seconds(offset))});
    return fixedZones_.emplace(offset, std::move(impl)).first->second.get();
  }

  const TimeZone::Impl* defined(std::string name, int initialOffset, std::vector<ZoneTransition> transitions) {
    std::stable_sort(transitions.begin(), transitions.end(),
                     [](const ZoneTransition& a, const ZoneTransition& b) { return a.at < b.at; });
    // One transition an instant; the last written for it wins.
    std::vector<ZoneTransition> kept;
    for (ZoneTransition& t : transitions) {
      if (!kept.empty() && floorDiv(kept.back().at, 1000) == floorDiv(t.at, 1000)) kept.pop_back();
      kept.push_back(std::move(t));
    }
    std::string bytes = tzifOf(initialOffset, kept);
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = name + '\n' + bytes;
    // A definition CCTZ refused is remembered as refused (null).
    if (auto it = definedZones_.find(key); it != definedZones_.end()) return it->second.get();
    // CCTZ keeps every name it was asked to load, refused ones as refused, so
    // each definition is loaded under a name never used before.
    const std::string sourceName = std::string(kDefinedPrefix) + std::to_string(definedZones_.size());
    definedBytes_[sourceName] = std::move(bytes);
    cctz::time_zone zone;
    const bool loaded = cctz::load_time_zone(sourceName, &zone);
    definedBytes_.erase(sourceName);
    std::unique_ptr<TimeZone::Impl> impl;
    if (loaded) impl = std::make_unique<TimeZone::Impl>(TimeZone::Impl{std::move(name), zone});
    return definedZones_.emplace(key, std::move(impl)).first->second.get();
  }

  // The TZif data of a defined zone being loaded (CCTZ asks while define() waits).
  std::optional<std::string> definedBytes(const std::string& sourceName) {
    // define() holds mutex_ while CCTZ loads, on this same thread.
    auto it = definedBytes_.find(sourceName);
    if (it == definedBytes_.end()) return std::nullopt;
    return it->second;
  }

 private:
  ZoneRegistry() {
    cctz_extension::zone_info_source_factory = &ZoneRegistry::source;
    readNames();
  }

  // Every name the tzdata lists (zones and links), by its lower-case form;
  // without the list, names are taken as written.
  void readNames() {
    std::ifstream list(zoneDirectory() + "/tzdata.zi");
    std::string line;
    while (std::getline(list, line)) {
      if (line.size() < 3 || line[1] != ' ' || (line[0] != 'Z' && line[0] != 'L')) continue;
      std::string_view rest(line);
      rest.remove_prefix(2);
      std::string_view name;
      if (line[0] == 'Z') {
        name = rest.substr(0, rest.find(' '));
      } else {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) continue;
        name = rest.substr(space + 1);
        name = name.substr(0, name.find(' '));
      }
      if (isZoneNameShape(name)) names_.emplace(lowerAscii(name), std::string(name));
    }
    if (!names_.empty()) names_.emplace("utc", "UTC");
  }

  static std::unique_ptr<cctz::ZoneInfoSource> source(
      const std::string& name,
      const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>& fallback) {
    if (name.rfind(kDefinedPrefix, 0) == 0) {
      std::optional<std::string> bytes = instance().definedBytes(name);
      if (!bytes) return nullptr;
      return std::make_unique<BytesSource>(std::move(*bytes));
    }
    return fallback(name);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::string> names_;
  std::unordered_map<std::string, std::unique_ptr<TimeZone::Impl>> zones_;
  std::map<int, std::unique_ptr<TimeZone::Impl>> fixedZones_;
  std::unordered_map<std::string, std::unique_ptr<TimeZone::Impl>> definedZones_;
  std::unordered_map<std::string, std::string> definedBytes_;
};

Seconds secondsOf(std::int64_t unixSeconds) { return Seconds(cctz::seconds(unixSeconds)); }

std::int64_t unixSecondsOf(const Seconds& at) { return at.time_since_epoch().count(); }

// ---------------------------------------------------------------------------
// Spans of one offset. Each CCTZ lookup searches the zone's transitions and
// normalises civil fields; conversions come in runs near one another (a day's
// agenda, the dates of one parsed line, a series' next occurrences), so each
// thread keeps the last few spans between two changes of offset it met and
// answers from them while it can.

// Beyond any instant or wall-clock time a conversion meets (years of ±2^31
// are ±2^56 seconds), near enough to zero that a margin can be added.
constexpr std::int64_t kForever = std::int64_t{1} << 60;
// Two offsets differ by at most this (both lie within ±24 hours).
constexpr std::int64_t kWidestOffsetChange = 2 * kLargestOffset;

struct OffsetSpan {
  const TimeZone::Impl* zone = nullptr;
  std::int64_t begin = 0;  // unix seconds: the first second at this offset
  std::int64_t end = 0;    // the first second after the span
  int offset = 0;          // seconds east of UTC
};

struct SpanCache {
  static constexpr std::size_t kSpans = 4;
  OffsetSpan spans[kSpans];
  std::size_t next = 0;  // the slot a new span takes (the oldest)
};

thread_local SpanCache spanCache;

const OffsetSpan* cachedSpan(const TimeZone::Impl* zone, std::int64_t unixSeconds) {
  for (const OffsetSpan& span : spanCache.spans) {
    if (span.zone == zone && span.begin <= unixSeconds && unixSeconds < span.end) return &span;
  }
  return nullptr;
}

// The instant of a transition CCTZ reported.
std::int64_t transitionSecond(const cctz::time_zone& zone, const cctz::time_zone::civil_transition& t) {
  return unixSecondsOf(zone.lookup(t.to).trans);
}

// The span holding the instant, from the cache or from CCTZ (and then kept).
const OffsetSpan& spanAt(const TimeZone::Impl* zone, std::int64_t unixSeconds) {
  if (const OffsetSpan* span = cachedSpan(zone, unixSeconds)) return *span;
  const std::int64_t at = std::clamp(unixSeconds, -kForever + 1, kForever - 2);
  OffsetSpan span{zone, -kForever, kForever, zone->zone.lookup(secondsOf(at)).offset};
  cctz::time_zone::civil_transition transition;
  // The last change at or before the instant, and the first one after it.
  if (zone->zone.prev_transition(secondsOf(at + 1), &transition)) {
    span.begin = std::max(span.begin, transitionSecond(zone->zone, transition));
  }
  if (zone->zone.next_transition(secondsOf(at), &transition)) {
    span.end = std::min(span.end, transitionSecond(zone->zone, transition));
  }
  // CCTZ does not promise where it places changes of very distant instants:
  // such an instant is its own span.
  if (span.begin > at || span.end <= at) {
    span.begin = at;
    span.end = at + 1;
  }
  OffsetSpan& slot = spanCache.spans[spanCache.next];
  spanCache.next = (spanCache.next + 1) % SpanCache::kSpans;
  slot = span;
  return slot;
}

// The instant of a wall-clock time (seconds counted as if the zone were UTC)
// when a cached span shows it, and that time is not shown by any other span:
// its instant lies further from both ends of the span than two offsets can
// differ, so no other offset can land it outside the span.
std::optional<std::int64_t> uniqueInCachedSpan(const TimeZone::Impl* zone, std::int64_t localSeconds) {
  for (const OffsetSpan& span : spanCache.spans) {
    if (span.zone != zone) continue;
    const std::int64_t instant = localSeconds - span.offset;
    if (span.begin + kWidestOffsetChange <= instant && instant + kWidestOffsetChange < span.end) return instant;
  }
  return std::nullopt;
}

// The zone the machine is set to, as an IANA name, or nothing.
std::optional<std::string> systemZoneName() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    const std::string dir = zoneDirectory() + "/";
    if (name.rfind(dir, 0) == 0) name.remove_prefix(dir.size());
    return std::string(name);
  }
  char target[512];
  const ssize_t length = ::readlink("/etc/localtime", target, sizeof target - 1);
  if (length > 0) {
    std::string_view path(target, static_cast<std::size_t>(length));
    const std::size_t at = path.find("zoneinfo/");
    if (at != std::string_view::npos) return std::string(path.substr(at + 9));
  }
  std::ifstream file("/etc/timezone");
  std::string name;
  if (std::getline(file, name) && !name.empty()) return name;
  return std::nullopt;
}

}  // namespace

std::optional<TimeZone> TimeZone::find(std::string_view name) {
  if (const Impl* impl = ZoneRegistry::instance().find(name)) return TimeZone(impl);
  return std::nullopt;
}

TimeZone TimeZone::utc() {
  static const TimeZone zone(ZoneRegistry::instance().fixed(0));
  return zone;
}

TimeZone TimeZone::fixed(int offsetSeconds) { return TimeZone(ZoneRegistry::instance().fixed(offsetSeconds)); }

TimeZone TimeZone::system() {
  // Read once: the screens ask for it on every time they show.
  static const TimeZone zone = [] {
    std::optional<std::string> name = systemZoneName();
    if (!name) return utc();
    return find(*name).value_or(utc());
  }();
  return zone;
}

std::optional<TimeZone> TimeZone::defined(std::string name, int initialOffsetSeconds,
                                          std::vector<ZoneTransition> transitions) {
  if (transitions.empty() || transitions.size() > kMostTransitions) return std::nullopt;
  auto outOfRange = [](int offset) { return offset < -kLargestOffset || offset > kLargestOffset; };
  if (outOfRange(initialOffsetSeconds)) return std::nullopt;
  for (const ZoneTransition& t : transitions) {
    if (outOfRange(t.offsetSeconds)) return std::nullopt;
  }
  const Impl* impl = ZoneRegistry::instance().defined(std::move(name), initialOffsetSeconds, std::move(transitions));
  if (impl == nullptr) return std::nullopt;
  return TimeZone(impl);
}

const std::string& TimeZone::name() const { return impl_->name; }

std::int64_t TimeZone::offsetAt(std::int64_t unixMillis) const {
  return static_cast<std::int64_t>(spanAt(impl_, floorDiv(unixMillis, 1000)).offset) * 1000;
}

CivilDateTime TimeZone::civilAt(std::int64_t unixMillis) const {
  // Kept clear of the ends of the range, so that adding the offset cannot overflow.
  constexpr std::int64_t kRoom = std::int64_t{1} << 32;
  unixMillis = std::clamp(unixMillis, INT64_MIN + kRoom, INT64_MAX - kRoom);
  return civilFromMillis(unixMillis + offsetAt(unixMillis));
}

TimeReading TimeZone::read(const CivilDateTime& local) const {
  const std::int64_t carried = floorDiv(local.millisecond, 1000);
  const std::int64_t millis = local.millisecond - carried * 1000;
  const std::int64_t localSeconds = daysFromCivil(local.year, local.month, local.day) * 86400 +
                                    std::int64_t{local.hour} * 3600 + std::int64_t{local.minute} * 60 +
                                    local.second + carried;
  if (const std::optional<std::int64_t> instant = uniqueInCachedSpan(impl_, localSeconds)) {
    const std::int64_t at = *instant * 1000 + millis;
    return TimeReading{TimeReading::Kind::unique, at, at, at};
  }
  const cctz::civil_second cs(local.year, local.month, local.day, local.hour, local.minute,
                              local.second + carried);
  const cctz::time_zone::civil_lookup found = impl_->zone.lookup(cs);
  // The span of the answer is kept, for the times near it that come next.
  spanAt(impl_, unixSecondsOf(found.pre));
  TimeReading reading;
  switch (found.kind) {
    case cctz::time_zone::civil_lookup::UNIQUE: reading.kind = TimeReading::Kind::unique; break;
    case cctz::time_zone::civil_lookup::SKIPPED: reading.kind = TimeReading::Kind::skipped; break;
    case cctz::time_zone::civil_lookup::REPEATED: reading.kind = TimeReading::Kind::repeated; break;
  }
  reading.pre = unixSecondsOf(found.pre) * 1000 + millis;
  reading.transition = unixSecondsOf(found.trans) * 1000 + (reading.kind == TimeReading::Kind::unique ? millis : 0);
  reading.post = unixSecondsOf(found.post) * 1000 + millis;
  return reading;
}

std::int64_t TimeZone::instantOf(const CivilDateTime& local) const { return read(local).pre; }

std::optional<std::int64_t> TimeZone::nextTransition(std::int64_t unixMillis) const {
  cctz::time_zone::civil_transition transition;
  if (!impl_->zone.next_transition(secondsOf(floorDiv(unixMillis, 1000)), &transition)) return std::nullopt;
  return unixSecondsOf(impl_->zone.lookup(transition.to).trans) * 1000;
}

bool TimeZone::operator==(const TimeZone& other) const {
  return impl_ == other.impl_ || (impl_->zone == other.impl_->zone && impl_->name == other.impl_->name);
}

}  // namespace elvane
