/*
 * Downloads a calendar feed over HTTP and turns its text into the events that touch a time window.
 * fetchFeed gives the body or an error text; parseFeed takes such a body, first collects the
 * occurrences that have their own VEVENT, then walks the events and expands recurring ones through
 * FeedReader, which holds the resolved zones for the whole parse. Occurrences, exceptions and
 * replacements are matched by string keys, a day for all-day events and a UTC stamp for timed
 * ones, so the places that build keys have to agree.
 */
#include "server/calendars/ics_feed.h"

#include <curl/curl.h>
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "client/nl/recurrence.h"
#include "server/calendars/ical_zones.h"

namespace elvane::server {
namespace {

struct Download {
  std::string body;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  size_t bytes = size * count;
  // Tested before the append, so body never grows past maxBytes, whatever size the server
  // announced.
  if (download->body.size() + bytes > download->maxBytes) {
    download->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  download->body.append(data, bytes);
  return bytes;
}

// Folds text alone, so prefix has to be given in lower case.
bool startsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// fetchFeed and parseFeed both call this, so either may come first; call_once runs the
// process-wide setup a single time even with several threads.
void initialiseLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    icalerror_set_errors_are_fatal(0);
  });
}

std::string text(const char* value) { return value != nullptr ? value : ""; }

std::string dayKey(const CivilDate& day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", day.year, day.month, day.day);
  return buffer;
}

// A timed key is the instant in UTC, so a RECURRENCE-ID or EXDATE written in another zone than
// DTSTART still matches. parseFeed builds the same form for each occurrence it lists.
std::string occurrenceKeyOf(const icaltimetype& t, Millis instant) {
  return t.is_date ? dayKey({t.year, t.month, t.day}) : formatUtcStamp(instant);
}

struct OccurrenceStart {
  Millis at = 0;
  CivilDate day;  // its date as written (all-day) or in its own zone
  bool isDate = false;
};

// Ties the feed's zones to the reader's own zone, with UTC where that name is unknown. It borrows
// the calendar, which has to outlive it.
class FeedReader {
 public:
  FeedReader(icalcomponent* calendar, const std::string& timeZone)
      : calendar_(calendar), floating_(TimeZone::find(timeZone).value_or(TimeZone::utc())), zones_(floating_) {}

  // A date or date-time of the feed as an instant: all-day and floating values in the reader's zone.
  Millis instantOf(icaltimetype t) const { return zones_.instantOf(t); }

  // The end of an all-day occurrence: whole days after its date, so a DST change keeps it at midnight.
  Millis allDayEnd(const CivilDate& date, Millis length) const {
    // Rounds to the nearest day: a 23-hour day gives (23 + 12) / 24 = 1 and a 25-hour day 37 / 24
    // = 1. An event without length still covers one day.
    int days = static_cast<int>((length + kMillisPerDay / 2) / kMillisPerDay);
    if (days < 1) days = 1;
    return floating_.instantOf(CivilDateTime::on(addDays(date, days)));
  }

  OccurrenceStart startOf(icaltimetype t) const {
    return OccurrenceStart{instantOf(t), CivilDate{t.year, t.month, t.day}, t.is_date != 0};
  }

  // The starts of a rule's occurrences from the first that may end after from, up to until, at
  // most max, walked by the client's walker in the zone of DTSTART (the reader's zone for dates
  // and floating times, the feed's own zone definition where it has no tzdata name).
  std::vector<OccurrenceStart> ruleStarts(icaltimetype start, const std::string& rule, Millis from,
                                          Millis until, std::size_t max) const {
    std::vector<OccurrenceStart> out;
    try {
      nl::CompiledSeries compiled = zones_.seriesOf(start, rule);
      // The first search may return an occurrence exactly at from; the later ones start at the
      // previous occurrence and exclude it, or the loop would find the same one again.
      nl::ZonedDateTime cursor(from, compiled.zone);
      bool inclusive = true;
      while (out.size() < max) {
        std::optional<nl::Occurrence> next = nl::nextOccurrence(compiled, cursor, inclusive);
        if (!next) break;
        cursor = nl::toZoned(next->start, compiled.zone);
        inclusive = false;
        if (next->start.date) {
          std::optional<CivilDate> day = parseDate(*next->start.date);
          if (!day) break;
          Millis at = floating_.instantOf(CivilDateTime::on(*day));
          if (at >= until) break;
          out.push_back(OccurrenceStart{at, *day, true});
          continue;
        }
        if (cursor.epochMillis() >= until) break;
        out.push_back(OccurrenceStart{cursor.epochMillis(), cursor.local().date(), false});
      }
    } catch (const nl::EngineError&) {
      // Starts already gathered are dropped if the walk raises midway. This one may lie outside
      // the window, which parseFeed tests afterwards.
      return {startOf(start)};  // a rule the walker refuses: the event once, as written
    }
    return out;
  }

  // Values with a TZID parameter (EXDATE, RDATE) resolved like DTSTART's.
  icaltimetype zonedValueOf(icalproperty* prop, icaltimetype t) const {
    return server::zonedValueOf(calendar_, prop, t);
  }

  // The event's RECURRENCE-ID with its TZID resolved like DTSTART's; null when it has none.
  icaltimetype recurrenceIdOf(icalcomponent* event) const { return server::recurrenceIdOf(calendar_, event); }

 private:
  icalcomponent* calendar_;
  // Declared before zones_, whose initialiser reads it.
  TimeZone floating_;
  IcalZones zones_;
};

FeedEvent baseEvent(icalcomponent* event, const FeedReader& reader, icaltimetype start, icaltimetype end) {
  FeedEvent out;
  out.uid = text(icalcomponent_get_uid(event));
  out.title = text(icalcomponent_get_summary(event));
  out.location = text(icalcomponent_get_location(event));
  if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) out.status = "cancelled";
  if (icalproperty* transp = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY)) {
    icalproperty_transp value = icalproperty_get_transp(transp);
    if (value == ICAL_TRANSP_TRANSPARENT || value == ICAL_TRANSP_TRANSPARENTNOCONFLICT)
      out.transparency = "transparent";
  }
  out.allDay = start.is_date != 0;
  out.start = reader.instantOf(start);
  // Without an end an all-day event lasts a day and a timed one no time; an end before the start
  // is pulled up to it, so the length parseFeed derives is never negative.
  if (icaltime_is_null_time(end)) {
    out.end = out.allDay ? out.start + kMillisPerDay : out.start;
  } else {
    out.end = reader.instantOf(end);
    if (out.end < out.start) out.end = out.start;
  }
  if (out.allDay) out.startDate = CivilDate{start.year, start.month, start.day};
  return out;
}

}  // namespace

bool isFeedAddress(const std::string& url) {
  return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://") ||
         startsWithNoCase(url, "webcal://");
}

FeedFetch fetchFeed(const std::string& address, const FeedLimits& limits) {
  initialiseLibraries();
  FeedFetch out;
  if (!isFeedAddress(address)) {
    out.error = "Only http and https feed addresses can be read.";
    return out;
  }
  std::string url = address;
  // curl has no webcal scheme, so the 9 characters of the prefix give way to https.
  if (startsWithNoCase(url, "webcal://")) url = "https://" + url.substr(9);
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.error = "Could not start a download.";
    return out;
  }
  Download download;
  download.maxBytes = limits.maxBytes;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.maxRedirects);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.timeoutSeconds);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.timeoutSeconds);
  // Keeps curl from using signals for timeouts, which don't go well with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Stops early when the server announces too large a size; collectBody catches bodies whose size
  // isn't announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "elvane-server");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  CURLcode rc = curl_easy_perform(c);
  // Tested ahead of rc, as the stop in collectBody reaches here as a plain write error.
  if (download.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    out.error = "The feed is larger than " + std::to_string(limits.maxBytes / (1024 * 1024)) + " MiB.";
    return out;
  }
  if (rc != CURLE_OK) {
    out.error = std::string("Couldn't download the feed: ") +
                (errorText[0] != 0 ? errorText : curl_easy_strerror(rc));
    return out;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // curl reports success for an HTTP error page too, so the status is tested on its own.
  if (status < 200 || status > 299) {
    out.error = "The feed address answered " + std::to_string(status) + ".";
    return out;
  }
  out.ok = true;
  out.body = std::move(download.body);
  return out;
}

ParsedFeed parseFeed(const std::string& body, Millis windowStart, Millis windowEnd,
                     const std::string& timeZone, std::size_t maxOccurrences) {
  initialiseLibraries();
  ParsedFeed out;
  if (body.find("BEGIN:VCALENDAR") == std::string::npos) {
    out.error = "The address did not give an iCalendar feed.";
    return out;
  }
  std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(body.c_str()),
                                                                icalcomponent_free);
  if (!root) {
    out.error = "The feed could not be read as iCalendar.";
    return out;
  }
  icalcomponent* calendar = root.get();
  // Several calendars in one body come under a wrapper component; the first is read. The wrapper
  // stays the owner, so calendar is a borrowed pointer.
  if (icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT)
    calendar = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
  if (calendar == nullptr) {
    out.error = "The feed holds no calendar.";
    return out;
  }
  for (icalproperty* p = icalcomponent_get_first_property(calendar, ICAL_X_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(calendar, ICAL_X_PROPERTY)) {
    if (text(icalproperty_get_x_name(p)) == "X-WR-CALNAME") out.calendarName = text(icalproperty_get_x(p));
  }
  FeedReader reader(calendar, timeZone);

  // Occurrences replaced by their own VEVENT (same UID with a RECURRENCE-ID).
  std::map<std::string, std::set<std::string>> overridden;
  // A pass of its own, because an override may stand before or after its series in the feed.
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    icaltimetype rid = reader.recurrenceIdOf(e);
    if (icaltime_is_null_time(rid)) continue;
    overridden[text(icalcomponent_get_uid(e))].insert(occurrenceKeyOf(rid, reader.instantOf(rid)));
  }

  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    if (out.events.size() >= maxOccurrences) break;
    icaltimetype start = icalcomponent_get_dtstart(e);
    if (icaltime_is_null_time(start)) continue;
    icaltimetype end = icalcomponent_get_dtend(e);
    FeedEvent single = baseEvent(e, reader, start, end);
    if (single.uid.empty()) continue;
    icaltimetype rid = reader.recurrenceIdOf(e);
    // An override is listed at its own time but keeps the key of the occurrence it replaces, here
    // and in overridden; its window test uses the new time.
    if (!icaltime_is_null_time(rid)) {
      single.occurrenceKey = occurrenceKeyOf(rid, reader.instantOf(rid));
      if (single.end > windowStart && single.start < windowEnd) out.events.push_back(single);
      continue;
    }
    icalproperty* rruleProp = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
    // RDATEs alone also make an event recur, with an empty rule text.
    if (rruleProp == nullptr && icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY) == nullptr) {
      if (single.end > windowStart && single.start < windowEnd) out.events.push_back(single);
      continue;
    }
    const std::string ruleText =
        rruleProp != nullptr ? text(icalproperty_get_value_as_string(rruleProp)) : "";
    std::set<std::string> excluded;
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); x != nullptr;
         x = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY)) {
      icaltimetype t = reader.zonedValueOf(x, icalproperty_get_exdate(x));
      // A plain date on a timed event excludes what starts on that day; the "day:" prefix keeps it
      // apart from ordinary keys.
      if (t.is_date && !start.is_date) {
        excluded.insert("day:" + dayKey({t.year, t.month, t.day}));
        continue;
      }
      excluded.insert(occurrenceKeyOf(t, reader.instantOf(t)));
    }
    const std::set<std::string>& replaced = overridden[single.uid];
    Millis length = single.end - single.start;
    std::size_t room = maxOccurrences - out.events.size();
    // Searching from windowStart - length finds occurrences that began earlier and still run: with
    // a length of 2 hours and a window from 08:00, the search starts at 06:00 and a 07:00 start is
    // kept.
    std::vector<OccurrenceStart> starts =
        ruleText.empty() ? std::vector<OccurrenceStart>{reader.startOf(start)}
                         : reader.ruleStarts(start, ruleText, windowStart - length, windowEnd, room);
    for (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY); r != nullptr;
         r = icalcomponent_get_next_property(e, ICAL_RDATE_PROPERTY)) {
      icaldatetimeperiodtype value = icalproperty_get_rdate(r);
      // A period gives just its start; the occurrence takes the event's own length.
      icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
      if (!icaltime_is_null_time(t)) starts.push_back(reader.startOf(reader.zonedValueOf(r, t)));
    }
    // RDATEs were appended behind the rule's starts; in order, the loop below can stop at
    // windowEnd and the cap keeps the earliest.
    std::sort(starts.begin(), starts.end(),
              [](const OccurrenceStart& a, const OccurrenceStart& b) { return a.at < b.at; });
    std::set<std::string> seen;
    for (const OccurrenceStart& next : starts) {
      if (out.events.size() >= maxOccurrences) break;
      if (next.at >= windowEnd) break;
      if (next.at + length <= windowStart) continue;
      std::string key = next.isDate ? dayKey(next.day) : formatUtcStamp(next.at);
      // An RDATE may repeat a start of the rule; the key lets it through once.
      if (!seen.insert(key).second) continue;
      if (excluded.count(key) != 0 || replaced.count(key) != 0) continue;
      if (excluded.count("day:" + dayKey(next.day)) != 0) continue;
      FeedEvent occurrence = single;
      occurrence.occurrenceKey = key;
      occurrence.start = next.at;
      occurrence.end = next.at + length;
      if (occurrence.allDay) {
        occurrence.startDate = next.day;
        occurrence.end = reader.allDayEnd(next.day, length);
      }
      // Set on expanded occurrences alone, and empty when RDATEs without a rule made them.
      occurrence.rrule = ruleText;
      out.events.push_back(std::move(occurrence));
    }
  }
  // A feed without events in the window is a success as well, and so is one cut off at
  // maxOccurrences.
  out.ok = true;
  return out;
}

}  // namespace elvane::server
