// CalDAV client: the few WebDAV and CalDAV requests (RFC 4918, RFC 4791,
// RFC 6764) the server makes of a person's calendar server, over libcurl with
// Basic or Digest authentication.
//
//   DavAccess access{"alice", password};
//   DavDiscovery found = discoverCalendars("https://dav.example.org/", access);
//   if (!found.outcome.ok()) refuse(found.outcome.message);
//   for (const DavCalendar& c : found.calendars) ...            // name, colour, writable
//   DavObjects got = queryEvents(found.calendars[0].url, access, from, until);
//   DavPut put = putObject(got.objects[0].url, access, ics, got.objects[0].etag);
//   if (put.outcome.failure == DavFailure::Conflict) ...         // 412: changed meanwhile
//
// Discovery tries the address as given, then its origin's /.well-known/caldav;
// it follows current-user-principal to calendar-home-set and lists the
// calendars there that hold events. An address that is itself a calendar is
// taken as that one calendar. Every call answers an outcome value; nothing
// throws. Outcome messages are ready to show and never carry the password.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/calendars/time_values.h"

namespace elvane::server {

struct DavAccess {
  std::string username;
  std::string password;
  long timeoutSeconds = 20;
};

enum class DavFailure {
  None,
  Network,      // no answer: the server is down or unreachable
  Unavailable,  // 5xx but 501, or 429: the server is there but cannot take requests for now
  Auth,         // 401 on the account's own address: the password no longer works
  NotCalDav,    // an answer, but not from a CalDAV server
  Conflict,     // 409 or 412: the object changed on the calendar since it was read
  Missing,      // 404 or 410: the object is gone
  Refused,      // any other refusal
};

struct DavOutcome {
  DavFailure failure = DavFailure::None;
  int status = 0;
  std::string message;
  long retryAfterSeconds = 0;  // Unavailable: how long the server asked to be left alone (Retry-After)
  bool ok() const { return failure == DavFailure::None; }
};

struct DavCalendar {
  std::string url;
  std::string name;
  std::string color;  // "#rrggbb", or empty
  bool writable = false;
};

struct DavDiscovery {
  DavOutcome outcome;
  std::vector<DavCalendar> calendars;
};

struct DavObject {
  std::string url;
  std::string etag;
  std::string ics;
};

struct DavObjects {
  DavOutcome outcome;
  std::vector<DavObject> objects;
};

struct DavPut {
  DavOutcome outcome;
  std::string url;
  std::string etag;  // the new version's, when the server told it
};

DavDiscovery discoverCalendars(const std::string& serverUrl, const DavAccess& access);

// The calendar's objects with an event overlapping [from, until) (calendar-query with a time range).
DavObjects queryEvents(const std::string& calendarUrl, const DavAccess& access, Millis from, Millis until);

// One object with its current ETag; Missing when it is gone.
DavObjects getObject(const std::string& objectUrl, const DavAccess& access);

// Writes an object: over the version with that ETag, or as a new object when etag is nothing.
DavPut putObject(const std::string& objectUrl, const DavAccess& access, const std::string& ics,
                 const std::optional<std::string>& etag);

// Deletes an object, only in the version with that ETag.
DavOutcome deleteObject(const std::string& objectUrl, const DavAccess& access, const std::string& etag);

// "https://user:secret@host:8443/path?x" becomes "https://host:8443": what may be shown of an address.
std::string originOf(const std::string& url);
// "host:8443" of the same.
std::string hostOf(const std::string& url);

}  // namespace elvane::server
