// CalDAV client: the few WebDAV and CalDAV requests (RFC 4918, RFC 4791,
// RFC 6764, RFC 6578) the server makes of a person's calendar server, over
// libcurl. Basic credentials go with every request (the address is https, or
// http on this machine); Digest is answered only when a server asks for it.
//
//   DavAccess access{"alice", password};
//   DavDiscovery found = discoverCalendars("https://dav.example.org/", access);
//   if (!found.outcome.ok()) refuse(found.outcome.message);
//   for (const DavCalendar& c : found.calendars) ...            // name, colour, writable
//   DavListing listed = listChanges(found.calendars[0].url, access, knownVersion);
//   if (listed.unchanged) ...                                     // one small request
//   DavObjects got = fetchObjects(found.calendars[0].url, access, urlsWithNewEtags);
//   DavPut put = putObject(got.objects[0].url, access, ics, got.objects[0].etag);
//   if (put.outcome.failure == DavFailure::Conflict) ...         // 412: changed meanwhile
//
// Discovery tries the address as given, then its origin's /.well-known/caldav;
// it follows current-user-principal to calendar-home-set and lists the
// calendars there that hold events. An address that is itself a calendar is
// taken as that one calendar. Every call answers an outcome value; nothing
// throws. Outcome messages are ready to show and never carry the password.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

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

// What a calendar tells of its version: a sync token (RFC 6578) and a ctag, either possibly empty.
struct DavVersion {
  std::string ctag;
  std::string syncToken;
};

struct DavEntry {
  std::string url;
  std::string etag;
};

// The objects of a calendar as they are now, or what changed in it since a version.
struct DavListing {
  DavOutcome outcome;
  DavVersion version;                // the calendar's version this listing brings it to
  bool unchanged = false;            // the known version is current: nothing else was asked
  bool complete = false;             // entries are every object; any other one is gone
  std::vector<DavEntry> entries;     // the objects present (complete), or the changed ones
  std::vector<std::string> removed;  // objects gone since the known version (not complete)
};

struct DavPut {
  DavOutcome outcome;
  std::string url;
  std::string etag;  // the new version's, when the server told it
};

DavDiscovery discoverCalendars(const std::string& serverUrl, const DavAccess& access);

// What changed in a calendar since the known version, in as few and small requests as the server
// allows:
//   1. the calendar's ctag and sync token (PROPFIND, depth 0); the known one: unchanged, done;
//   2. with a known sync token, the changes since it (REPORT sync-collection): ETags of the objects
//      changed, and the objects removed; done unless the server refuses the token;
//   3. otherwise every object's ETag (PROPFIND, depth 1): a complete listing.
// No calendar data is read: fetchObjects reads the objects whose ETags are new.
DavListing listChanges(const std::string& calendarUrl, const DavAccess& access, const DavVersion& known);

// The objects at those addresses of a calendar with their ETags (calendar-multiget, in batches);
// an address gone meanwhile is left out.
DavObjects fetchObjects(const std::string& calendarUrl, const DavAccess& access,
                        const std::vector<std::string>& urls);

// One object with its current ETag; Missing when it is gone.
DavObjects getObject(const std::string& objectUrl, const DavAccess& access);

// What changed in a calendar since the known version, with the changed objects read: listChanges,
// then fetchObjects of the entries whose ETag is not the one known for their address. Its outcome
// is the first failure of the two. A calendar of which nothing is known yet is read whole: its
// version, then every object with its data in one calendar-query without a time range.
struct DavChanges {
  DavListing listing;
  std::vector<DavObject> objects;
};
DavChanges readChanges(const std::string& calendarUrl, const DavAccess& access, const DavVersion& known,
                       const std::map<std::string, std::string>& knownEtags);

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
