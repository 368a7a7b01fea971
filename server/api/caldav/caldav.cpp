// CalDAV accounts: linking a person's calendar server, reading its events, and the writes that
// carry Elvane's changes back to it.
//
// What the server keeps of a CalDAV account, besides the account and calendar records:
//   secret "caldav:<account id>"  {"server_url", "username", "password"}: only in the database
//   "dav_calendar"                the calendar's address on the server ({id: calendar id, url})
//   "dav_object"                  one calendar object as last read from the server: url, etag, ics
//   "write"                       a change on its way (state "pending") or refused ("conflict",
//                                 "rejected"): kind, event_id and the objects to send ("ops")
// Events of an object carry `object_id` and, for occurrences, `occurrence_key`. An object that a
// write holds is not read again until the write lands or is given up.
#include <set>

#include "server/api/service_impl.h"
#include "server/calendars/object_merge.h"

namespace elvane::server {

namespace {

// Occurrences are expanded from 30 days before now to 365 days after it, so a repeating event has
// records only inside that span. The span moves with the clock, which is why applyDavChanges
// expands every kept object again when the date changes.
constexpr Millis kWindowPast = 30 * kMillisPerDay;
constexpr Millis kWindowAhead = 365 * kMillisPerDay;
constexpr const char* kDefaultColor = "#3d85c6";

// The id follows from the calendar and the address alone, so reading the same object again finds
// the same record, and a listing that carries only addresses can be matched against stored
// objects. The calendar id is part of it so that one address in two calendars gives two records.
std::string objectIdOf(const std::string& calendarId, const std::string& url) {
  return "dav-" + shortHash(calendarId + "\n" + url);
}

bool isWebAddress(const std::string& url) {
  std::string lower = lowerAscii(url);
  return (lower.rfind("http://", 0) == 0 && lower.size() > 7) ||
         (lower.rfind("https://", 0) == 0 && lower.size() > 8);
}

// "127.0.0.1:5232", "localhost", "[::1]:5232": a calendar server on this machine.
bool isLoopbackHost(const std::string& hostAndPort) {
  std::string host = hostAndPort;
  if (!host.empty() && host.front() == '[') {
    host = host.substr(1, host.find(']') - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  host = lowerAscii(host);
  // Only digits and dots may count as a 127.x address; otherwise a name such as "127.example.com"
  // would pass as this machine and be allowed plain http.
  bool numeric = host.find_first_not_of("0123456789.") == std::string::npos;
  return host == "localhost" || host == "::1" || (numeric && host.rfind("127.", 0) == 0);
}

// While linking, every failure is answered with 422, since it concerns the address or sign-in just
// entered; a failed sync of a linked account answers 502 instead. Failures without a case of their
// own are taken to mean that the address is no calendar server.
ApiAnswer refusedLink(const DavOutcome& outcome) {
  switch (outcome.failure) {
    case DavFailure::Auth:
      return errorAnswer(422, "caldav_auth_failed", "Sign-in refused", outcome.message);
    case DavFailure::Network:
    case DavFailure::Unavailable:
      return errorAnswer(422, "caldav_unreachable", "Calendar server unreachable", outcome.message);
    default:
      return errorAnswer(422, "not_caldav", "Not a CalDAV server", outcome.message);
  }
}

// The etag is copied when the change is planned, so the send is tied to the version the change was
// made from. A null `ics` means the object is to be deleted, and `done` turns true once this one
// object has landed, which lets a write of several objects resume where it stopped.
Json writeOp(const Json& object, const std::optional<std::string>& ics) {
  return Json{{"object_id", object["id"]},
              {"url", object["url"]},
              {"etag", object["etag"]},
              {"ics", ics ? Json(*ics) : Json(nullptr)},
              {"done", false}};
}

}  // namespace

bool isCalendarServerEvent(const Json& event) { return hasField(event, "object_id"); }

// Linking.

ApiAnswer Service::Impl::linkCalDav(const Json& body) {
  // All input checks come before any request, so an address or password that fails them is never
  // sent anywhere. Only the address is trimmed; user name and password are used exactly as
  // entered.
  std::string url = trim(textField(body, "server_url").value_or(""));
  std::string username = textField(body, "username").value_or("");
  std::string password = textField(body, "password").value_or("");
  std::string flavor = textField(body, "flavor").value_or("generic");
  if (!isWebAddress(url)) return invalid("The server address must start with http:// or https://.");
  if (lowerAscii(url).rfind("http://", 0) == 0 && !isLoopbackHost(hostOf(url)))
    return invalid(
        "Use the server's https:// address: over http:// the password would cross the network "
        "unencrypted.");
  size_t authority = url.find("://") + 3;
  if (url.substr(authority, url.find_first_of("/?#", authority) - authority).find('@') != std::string::npos)
    return invalid("Put the user name and the password in their own fields, not in the server address.");
  if (username.empty() || password.empty()) return invalid("Enter the user name and the app password.");
  DavAccess access{username, password};

  // Discovery and the first read run outside the service's lock.
  DavDiscovery found = discoverCalendars(url, access);
  if (!found.outcome.ok()) return refusedLink(found.outcome);
  if (found.calendars.empty())
    return errorAnswer(422, "no_calendars", "No calendars",
                       "There are no calendars with events at this address.");
  std::vector<DavChanges> contents;
  // One entry per calendar, in the same order, because the loop below pairs contents[i] with
  // found.calendars[i]. Failed reads are kept too, to hold that pairing. The empty version and
  // etags say that nothing is known yet.
  for (const DavCalendar& c : found.calendars) contents.push_back(readChanges(c.url, access, {}, {}));

  return inBatch([&]() -> ApiAnswer {
    // User name and host together identify the account; the path doesn't count, so two addresses
    // on one host with the same user name are one account. The check stands in the same batch as
    // the new records, after the slow network part, so it sees an account linked in the meantime.
    std::string external = username + "@" + hostOf(url);
    for (const Json& a : records.list("account"))
      if (a.value("provider", "") == "caldav" && a.value("external_account_id", "") == external)
        return errorAnswer(409, "already_linked", "Already linked",
                           "This calendar account is linked already. Disconnect it first to link it again.");
    std::string accountId = newId();
    records.putSecret("caldav:" + accountId,
                      Json{{"server_url", url}, {"username", username}, {"password", password}}.dump());
    records.put("account", accountId,
                Json{{"id", accountId},
                     {"provider", "caldav"},
                     {"flavor", flavor},
                     {"display_name", username + " on " + hostOf(url)},
                     {"external_account_id", external},
                     {"status", "active"},
                     {"last_synced_at", nullptr},
                     {"last_error", nullptr}});
    std::string problem;
    for (size_t i = 0; i < found.calendars.size(); ++i) {
      const DavCalendar& c = found.calendars[i];
      std::string calendarId = newId();
      // This record has to exist before applyDavChanges runs for the calendar, which returns
      // without storing anything when it finds none.
      records.put("dav_calendar", calendarId,
                  Json{{"id", calendarId}, {"account_id", accountId}, {"url", c.url}});
      // The calendar starts with `writable` false whatever the server permits; what the server
      // permits is kept apart in `access_role`.
      records.put("calendar", calendarId,
                  Json{{"id", calendarId},
                       {"account_id", accountId},
                       {"name", c.name},
                       {"color", c.color.empty() ? kDefaultColor : c.color},
                       {"read_enabled", true},
                       {"writable", false},
                       {"access_role", c.writable ? "owner" : "reader"},
                       {"is_default_write_target", false},
                       {"version", 1}});
      // A calendar that couldn't be read doesn't undo the link: it stays without objects, and its
      // stored version stays empty, so the next sync asks for it as if for the first time. Only
      // the first such message is kept for the account.
      if (contents[i].listing.outcome.ok())
        applyDavChanges(accountId, calendarId, contents[i]);
      else if (problem.empty())
        problem = contents[i].listing.outcome.message;
    }
    markAccountSynced(accountId);
    if (!problem.empty()) {
      // The record is fetched again because markAccountSynced has just worked on the account;
      // writing the message afterwards makes sure it is part of the account that is returned.
      Json account = *records.get("account", accountId);
      account["last_error"] = Json{{"message", problem}};
      records.put("account", accountId, account);
    }
    return ApiAnswer{201, *records.get("account", accountId)};
  });
}

void Service::Impl::forgetCalDavAccount(const std::string& accountId) {
  // Objects are found through their calendar, so they go before the calendar record that leads to
  // them. The account, calendar and event records aren't touched here. A write removed below while
  // its request is under way is noticed by pushWrite, which looks the record up again before
  // noting a result.
  for (const Json& c : records.listWhere("dav_calendar", "$.account_id", accountId)) {
    std::string calendarId = c["id"].get<std::string>();
    for (const Json& o : records.listWhere("dav_object", "$.calendar_id", calendarId))
      records.remove("dav_object", o["id"].get<std::string>());
    records.remove("dav_calendar", calendarId);
  }
  for (const Json& w : records.listWhere("write", "$.account_id", accountId))
    records.remove("write", w["id"].get<std::string>());
  records.putSecret("caldav:" + accountId, std::nullopt);
}

// Reading.

std::optional<Json> Service::Impl::writeHolding(const std::string& objectId) {
  // The state of the write doesn't matter: a refused one holds its objects just like a pending
  // one, until it is retried or cancelled. An object whose own part is done is free already, so in
  // a split series the shortened half can be free while the new half is still held.
  for (const Json& w : records.list("write")) {
    const Json* ops = arrayField(w, "ops");
    if (ops == nullptr) continue;
    for (const Json& op : *ops)
      if (op.value("object_id", "") == objectId && !op.value("done", false)) return w;
  }
  return std::nullopt;
}

void Service::Impl::refreshObjectEvents(const std::string& objectId, const std::string& ics,
                                        const Json& pushState) {
  // Rebuilds all events of one object from the given text, which need not be the stored one: a
  // planned change is shown this way before it lands. With an empty text, or when the object has
  // no record, `fresh` stays empty and replaceEvents is left with only the old events, which is
  // how the events of a deleted object go.
  std::optional<Json> object = records.get("dav_object", objectId);
  std::vector<Json> existing = records.listWhere("event", "$.object_id", objectId);
  std::vector<Json> fresh;
  if (object && !ics.empty()) {
    std::string calendarId = object->value("calendar_id", "");
    std::string accountId = object->value("account_id", "");
    Millis current = now();
    std::string zone = userZone();
    ParsedFeed feed = withIcal([&] {
      return parseFeed(ics, current - kWindowPast, current + kWindowAhead, zone, options.feedLimits.maxOccurrences);
    });
    for (const FeedEvent& f : feed.events) {
      Json event = feedEventRecord("dav-", accountId, calendarId, f);
      event["object_id"] = objectId;
      event["occurrence_key"] = f.occurrenceKey.empty() ? Json(nullptr) : Json(f.occurrenceKey);
      // The state goes on every occurrence of the object: null when the events show the calendar's
      // version, "pending" while a change is on its way, "failed" after a refusal.
      event["push_state"] = pushState;
      fresh.push_back(std::move(event));
    }
  }
  replaceEvents(existing, fresh);
}

void Service::Impl::applyDavChanges(const std::string& accountId, const std::string& calendarId,
                                    const DavChanges& read) {
  // The steps below depend on their order: `known` is the state before this read, step 1 marks
  // what it replaced, step 2 takes out what is gone, and step 3 expands only what remains. The
  // calendar may have been removed while the network was being read, hence the early return.
  std::optional<Json> calendar = records.get("dav_calendar", calendarId);
  if (!calendar) return;
  std::map<std::string, Json> known;
  for (Json& o : records.listWhere("dav_object", "$.calendar_id", calendarId))
    known[o["id"].get<std::string>()] = o;
  std::set<std::string> refreshed;
  const DavListing& listing = read.listing;
  if (!listing.unchanged) {
    // 1. The objects read anew, except those a write holds.
    for (const DavObject& o : read.objects) {
      std::string id = objectIdOf(calendarId, o.url);
      if (writeHolding(id)) continue;
      auto was = known.find(id);
      // An object with the etag already stored is skipped. One without an etag can't be compared
      // and is stored each time. An etag emptied by decideCalendarWrite differs from any the
      // server sends, which forces the object to be taken in again.
      if (was != known.end() && !o.etag.empty() && was->second.value("etag", Json("")) == Json(o.etag))
        continue;
      records.put("dav_object", id,
                  Json{{"id", id},
                       {"calendar_id", calendarId},
                       {"account_id", accountId},
                       {"url", o.url},
                       {"etag", o.etag},
                       {"ics", o.ics}});
      refreshObjectEvents(id, o.ics, nullptr);
      refreshed.insert(id);
    }
    // 2. The objects gone from the calendar: those a complete listing leaves out, or those named removed.
    std::set<std::string> gone;
    // Only a complete listing proves absence; a partial one names just what changed, and treating
    // the rest as gone would delete most of the calendar. Objects with a null etag are left alone,
    // because they are the new half of a split series and haven't reached the server yet.
    if (listing.complete) {
      std::set<std::string> present;
      for (const DavEntry& e : listing.entries) present.insert(objectIdOf(calendarId, e.url));
      for (const auto& [id, object] : known)
        if (present.count(id) == 0 && textField(object, "etag")) gone.insert(id);
    }
    for (const std::string& url : listing.removed) gone.insert(objectIdOf(calendarId, url));
    for (const std::string& id : gone) {
      // An object held by a write stays even if the server no longer has it; pushing the write or
      // deciding on it settles that. Erasing the id from `known` keeps step 3 from bringing the
      // events back out of the old text.
      if (known.count(id) == 0 || writeHolding(id)) continue;
      refreshObjectEvents(id, "", nullptr);
      records.remove("dav_object", id);
      known.erase(id);
    }
  }
  // 3. On a new day the window has moved: every other object's occurrences are read again from
  // what is kept of it.
  Json next = *calendar;
  // The first ten characters are the date, as in "2024-05-01", so this runs at most once per date
  // for a calendar, even when the listing says nothing changed.
  std::string today = formatInstant(now()).substr(0, 10);
  if (textOr(next, "expanded_on") != today) {
    // `known` still has the texts from before this read, so an object refreshed in step 1 has to
    // be skipped or its old events would replace the new ones. For held objects the stored text
    // lacks the change on its way, and expanding it would hide that change.
    for (const auto& [id, object] : known)
      if (refreshed.count(id) == 0 && !writeHolding(id)) refreshObjectEvents(id, textOr(object, "ics"), nullptr);
    next["expanded_on"] = today;
  }
  // 4. The version the calendar is now known at.
  if (!listing.unchanged) {
    // These go back to readChanges at the next sync, so they are stored only together with the
    // contents they stand for. An unchanged listing leaves the old ones in place.
    next["ctag"] = listing.version.ctag;
    next["sync_token"] = listing.version.syncToken;
  }
  if (next != *calendar) records.put("dav_calendar", calendarId, next);
}

ApiAnswer Service::Impl::syncCalDav(const std::string& accountId) {
  // `davLock` keeps exchanges with calendar servers one at a time and is taken before `lock`,
  // never while holding it. Code that has it already calls syncCalDavLocked directly.
  std::scoped_lock dav(davLock);
  return syncCalDavLocked(accountId);
}

namespace {

std::optional<DavAccess> accessOf(RecordStore& records, const std::string& accountId) {
  std::optional<std::string> secret = records.secret("caldav:" + accountId);
  if (!secret) return std::nullopt;
  // Parsing is told not to throw; text that can't be read gives a value that is no object, so a
  // damaged secret counts the same as a missing one.
  Json stored = Json::parse(*secret, nullptr, false);
  if (!stored.is_object()) return std::nullopt;
  return DavAccess{textOr(stored, "username"), textOr(stored, "password")};
}

// A failure that leaves a write pending: the server could not be asked, or could not answer for now,
// or no longer takes the password (the write waits for the new one).
bool isTemporary(DavFailure failure) {
  return failure == DavFailure::Network || failure == DavFailure::Unavailable || failure == DavFailure::Auth;
}

// The account after a failed exchange: a refused password asks for a new sign-in; any other
// failure leaves the account as it was and says what happened.
void noteFailure(RecordStore& records, const std::string& accountId, const DavOutcome& outcome) {
  // The account may have been disconnected while the request ran; putting a record back then would
  // revive it.
  std::optional<Json> account = records.get("account", accountId);
  if (!account) return;
  Json next = *account;
  if (outcome.failure == DavFailure::Auth) next["status"] = "reauth_required";
  next["last_error"] = Json{{"message", outcome.message}};
  records.put("account", accountId, next);
}

}  // namespace

ApiAnswer Service::Impl::syncCalDavLocked(const std::string& accountId) {
  // The caller holds `davLock`. Pending writes go first: once landed they no longer hold their
  // objects, and the read that follows can take those objects in. After that the known state is
  // copied under `lock`, the servers are read without it, and the results are applied in one
  // batch.
  pushPendingWrites(accountId);
  std::optional<DavAccess> access;
  std::vector<Json> calendars;
  std::vector<std::map<std::string, std::string>> etags;  // per calendar: the ETag known for each address
  {
    std::scoped_lock guard(lock);
    if (!records.get("account", accountId)) return notFound("The account");
    access = accessOf(records, accountId);
    calendars = records.listWhere("dav_calendar", "$.account_id", accountId);
    for (const Json& c : calendars) {
      // One map is added per calendar, even an empty one, so that etags[i] belongs to
      // calendars[i].
      std::map<std::string, std::string>& known = etags.emplace_back();
      for (const Json& o : records.listWhere("dav_object", "$.calendar_id", textOr(c, "id")))
        known[textOr(o, "url")] = textOr(o, "etag");
    }
  }
  if (!access)
    return errorAnswer(409, "account_incomplete", "Account incomplete", "The account has no sign-in.");
  std::vector<DavChanges> contents;
  DavOutcome failed;
  for (size_t i = 0; i < calendars.size(); ++i) {
    DavVersion known{textOr(calendars[i], "ctag"), textOr(calendars[i], "sync_token")};
    contents.push_back(readChanges(textOr(calendars[i], "url"), *access, known, etags[i]));
    // The first failure ends the sync and nothing that was read gets applied, not even for the
    // calendars before it. Their stored versions stay as they were, so the next sync finds the
    // same changes again.
    if (!contents.back().listing.outcome.ok()) {
      failed = contents.back().listing.outcome;
      break;
    }
  }
  ApiAnswer answer = inBatch([&]() -> ApiAnswer {
    if (!records.get("account", accountId)) return notFound("The account");
    if (!failed.ok()) {
      noteFailure(records, accountId, failed);
      // The batch ends with 200 because noting the failure succeeded; the 502 for the caller is
      // made after it. A 404 for an account that vanished meanwhile passes through unchanged.
      return ApiAnswer{200, nullptr};
    }
    for (size_t i = 0; i < calendars.size(); ++i)
      applyDavChanges(accountId, textOr(calendars[i], "id"), contents[i]);
    markAccountSynced(accountId);
    return ApiAnswer{200, *records.get("account", accountId)};
  });
  if (failed.ok() || answer.status != 200) return answer;
  if (failed.failure == DavFailure::Auth)
    return errorAnswer(502, "caldav_auth_failed", "Sign-in refused", failed.message);
  return errorAnswer(502, "calendar_unavailable", "Calendar server unavailable", failed.message);
}

// Writing.

namespace {

// An object can take a new change once it has been read and no earlier change to it waits.
std::optional<ApiAnswer> refuseObjectWrite(const std::optional<Json>& object, bool held) {
  if (!object)
    return errorAnswer(409, "series_not_synced", "Not read yet",
                       "This event hasn't been read from its calendar yet.");
  if (held)
    return errorAnswer(
        409, "write_pending", "An earlier change is waiting",
        "An earlier change to this event hasn't reached the calendar yet. Retry it or keep the "
        "calendar's version in Accounts first.");
  return std::nullopt;
}

}  // namespace

ApiAnswer Service::Impl::planCalendarEdit(const Json& event, const std::string& scope, const EventEdit& edit,
                                          std::string& writeId) {
  // Nothing is sent here. The edit is turned into new object texts, stored as a pending write and
  // shown in the events at once; the id handed back in `writeId` is what pushCalendarWrite needs
  // to send it. On a refusal `writeId` stays untouched.
  std::string objectId = textOr(event, "object_id");
  std::optional<Json> object = records.get("dav_object", objectId);
  if (std::optional<ApiAnswer> refused = refuseObjectWrite(object, writeHolding(objectId).has_value()))
    return *refused;
  std::string base = textOr(*object, "ics");
  std::string key = textOr(event, "occurrence_key");
  bool recurring = hasField(event, "series_id") && !key.empty();
  Millis oldStart = instantOf(event, "start_at");
  Millis oldEnd = instantOf(event, "end_at");
  // What the edit changes: a value the occurrence already has is no change (the event form sends
  // every field), so a series edited through an override does not take the override's own.
  EventEdit ours = edit;
  if (ours.title && *ours.title == textOr(event, "title")) ours.title.reset();
  if (ours.locationGiven && ours.location.value_or("") == textOr(event, "location")) ours.locationGiven = false;
  ours.start.reset();
  ours.end.reset();
  if (edit.start || edit.end) {
    Millis start = edit.start.value_or(oldStart);
    // A new start without a new end keeps the duration: an event from 9:00 to 10:00 moved to 11:00
    // ends at 12:00. A new end alone leaves the start where it was.
    Millis end = edit.end.value_or(edit.start ? start + (oldEnd - oldStart) : oldEnd);
    if (end < start) return invalid("The event must not end before it starts.");
    // Times are handed on only for events that aren't all-day and only when one of them really
    // differs, and then as a pair. The order check above comes first, so it applies to all-day
    // events too.
    if (!event.value("all_day", false) && (start != oldStart || end != oldEnd)) {
      ours.start = start;
      ours.end = end;
    }
  }
  const EditedOccurrence through{recurring ? key : std::string(), oldStart, oldEnd};

  std::string kind = "update";
  Json ops = Json::array();
  std::optional<std::string> changed;
  // An event that doesn't repeat is edited as a whole whatever scope was asked for; `through` then
  // has an empty key. Any scope besides "all" and "this" means this occurrence and those after it.
  if (!recurring || scope == "all") {
    changed = withIcal([&] { return editEvent(base, through, ours); });
    ops.push_back(writeOp(*object, changed));
  } else if (scope == "this") {
    changed = withIcal([&] { return editOccurrence(base, key, ours); });
    ops.push_back(writeOp(*object, changed));
  } else {
    std::string uid = newId();
    // The split makes two objects: the old series ending before this occurrence, and a new one
    // under its own uid that starts with it and has the edit. If either can't be made, `changed`
    // is empty and no write is stored, since sending only the first would lose the later
    // occurrences.
    changed = withIcal([&] { return endSeriesBefore(base, key); });
    std::optional<std::string> tail = withIcal([&] { return seriesFrom(base, through, uid, ours); });
    if (!tail) changed.reset();
    if (changed) {
      kind = "split";
      ops.push_back(writeOp(*object, changed));
      std::string calendarUrl =
          textOr(records.get("dav_calendar", textOr(*object, "calendar_id")).value_or(Json()), "url");
      std::string url =
          calendarUrl + (calendarUrl.empty() || calendarUrl.back() == '/' ? "" : "/") + uid + ".ics";
      std::string tailId = objectIdOf(textOr(*object, "calendar_id"), url);
      // The new object needs a record now, because refreshObjectEvents makes events only for
      // objects it finds. The null etag marks it as not yet on the server: a sync won't count it
      // as gone, and a cancel removes it entirely.
      Json placeholder{{"id", tailId},
                       {"calendar_id", (*object)["calendar_id"]},
                       {"account_id", (*object)["account_id"]},
                       {"url", url},
                       {"etag", nullptr},
                       {"ics", ""}};
      records.put("dav_object", tailId, placeholder);
      ops.push_back(writeOp(placeholder, tail));
    }
  }
  if (!changed) return invalid("This event's calendar data can't be edited that way.");

  writeId = newId();
  records.put("write", writeId,
              Json{{"id", writeId},
                   {"kind", kind},
                   {"event_id", event["id"]},
                   {"state", "pending"},
                   {"error", nullptr},
                   {"account_id", (*object)["account_id"]},
                   {"ops", ops},
                   {"created_at", nowIso()}});
  // Only the events take the new text; `dav_object` keeps the one last read. A cancel goes back to
  // that text and a retry merges against it, so it must not be overwritten before the write lands.
  for (const Json& op : ops) refreshObjectEvents(textOr(op, "object_id"), textOr(op, "ics"), "pending");

  // The answer is the edited event; moved occurrences of a series come back under new ids.
  if (std::optional<Json> same = records.get("event", textOr(event, "id"))) return ApiAnswer{200, *same};
  // When the old id is gone, the occurrence that starts at the intended time is returned, looked
  // for in each object of the write in turn. Failing that it is the first event found, and if the
  // objects have no events in the window, the event as it was passed in.
  Millis wanted = ours.start.value_or(oldStart);
  std::optional<Json> first;
  for (const Json& op : ops) {
    for (const Json& e : records.listWhere("event", "$.object_id", textOr(op, "object_id"))) {
      if (instantOf(e, "start_at") == wanted) return ApiAnswer{200, e};
      if (!first) first = e;
    }
  }
  return ApiAnswer{200, first.value_or(event)};
}

ApiAnswer Service::Impl::planCalendarDelete(const Json& event, const std::string& scope,
                                            std::string& writeId) {
  std::string objectId = textOr(event, "object_id");
  std::optional<Json> object = records.get("dav_object", objectId);
  if (std::optional<ApiAnswer> refused = refuseObjectWrite(object, writeHolding(objectId).has_value()))
    return *refused;
  std::string key = textOr(event, "occurrence_key");
  bool recurring = hasField(event, "series_id") && !key.empty();
  // Left empty for an event that doesn't repeat and for a whole series, which deletes the object.
  // For "this" and "following" the object stays and is sent with a shortened text, so such a
  // delete reaches the server as an update.
  std::optional<std::string> ours;  // nothing: the object goes
  if (recurring && scope == "this") {
    ours = withIcal([&] { return excludeOccurrence(textOr(*object, "ics"), key); });
    if (!ours) return invalid("This event's calendar data can't be edited that way.");
  } else if (recurring && scope == "following") {
    ours = withIcal([&] { return endSeriesBefore(textOr(*object, "ics"), key); });
    if (!ours) return invalid("This event's calendar data can't be edited that way.");
  }
  writeId = newId();
  records.put("write", writeId,
              Json{{"id", writeId},
                   {"kind", "delete"},
                   {"event_id", event["id"]},
                   {"state", "pending"},
                   {"error", nullptr},
                   {"account_id", (*object)["account_id"]},
                   {"ops", Json::array({writeOp(*object, ours)})},
                   {"created_at", nowIso()}});
  // The events disappear at once, but the `dav_object` record stays until the server confirms, so
  // a cancel can bring them back from its text.
  refreshObjectEvents(objectId, ours.value_or(""), "pending");
  return ApiAnswer{204, nullptr};
}

ApiAnswer Service::Impl::pushCalendarWrite(const std::string& writeId, ApiAnswer answer) {
  {
    std::scoped_lock dav(davLock);
    pushWrite(writeId);
  }
  std::scoped_lock guard(lock);
  // The push may have changed the event since the answer was planned, for example its
  // `push_state`, so the body is read anew. If no event has that id any more, the planned body
  // stays; an answer without a body, as from a delete, passes through.
  if (!answer.body.is_object() || !hasField(answer.body, "id")) return answer;
  if (std::optional<Json> now = records.get("event", recordId(answer.body))) answer.body = *now;
  return answer;
}

void Service::Impl::pushWrite(const std::string& writeId) {
  // One object is sent per step, and a last step clears the write once all have landed. A write
  // carries at most two objects (a split series); the bound only keeps a write whose objects
  // never end from looping.
  constexpr int kMostSteps = 8;
  // The caller holds `davLock`; `lock` is taken only around the record work, not during requests.
  // A split series needs three rounds: one for each object and one to clear the write.
  for (int step = 0; step < kMostSteps; ++step) {
    Json write;
    Json op;
    size_t index = 0;
    std::optional<DavAccess> access;
    {
      std::scoped_lock guard(lock);
      std::optional<Json> found = records.get("write", writeId);
      // The record is read again in every round, so a write that was removed or is no longer
      // pending stops here.
      if (!found || found->value("state", "") != "pending") return;
      write = *found;
      // Objects already done are skipped, which is how a push interrupted between the two halves
      // of a split goes on with the second. When none is left, `op` stays null and the write is
      // finished.
      const Json& ops = write["ops"];
      while (index < ops.size() && ops[index].value("done", false)) ++index;
      access = accessOf(records, textOr(write, "account_id"));
      if (index < ops.size()) op = ops[index];
    }
    if (op.is_null()) {
      // Every object landed: the events show the calendar's version, which is now ours.
      inBatch([&]() -> ApiAnswer {
        // Objects that were deleted have no record any more and are passed over; their events went
        // when the delete was planned. For the others this clears the "pending" mark.
        records.remove("write", writeId);
        for (const Json& o : write["ops"]) {
          std::optional<Json> object = records.get("dav_object", textOr(o, "object_id"));
          if (object) refreshObjectEvents(textOr(o, "object_id"), textOr(*object, "ics"), nullptr);
        }
        return ApiAnswer{200, nullptr};
      });
      return;
    }
    if (!access) return;

    std::string url = textOr(op, "url");
    std::optional<std::string> etag = textField(op, "etag");
    // An empty etag means that no version is known and is treated like none. A delete then passes
    // "*", which in HTTP stands for whatever version is there.
    if (etag && etag->empty()) etag.reset();
    std::optional<std::string> ics = textField(op, "ics");
    DavPut put;
    if (ics) {
      put = putObject(url, *access, *ics, etag);
    } else {
      put.outcome = deleteObject(url, *access, etag.value_or("*"));
      // An object that is already missing is what the delete wanted, so it counts as landed.
      if (put.outcome.failure == DavFailure::Missing) put.outcome = DavOutcome{};
    }
    // A changed version refuses ours as a conflict, and so does a missing one: say which it was.
    if (ics && etag && put.outcome.failure == DavFailure::Conflict &&
        getObject(url, *access).outcome.failure == DavFailure::Missing)
      put.outcome.message =
          "This event was deleted on the calendar after Elvane read it. Retry makes it again there; "
          "keeping the calendar's version removes it here.";

    bool goOn = false;
    inBatch([&]() -> ApiAnswer {
      std::optional<Json> current = records.get("write", writeId);
      if (!current) return ApiAnswer{200, nullptr};
      Json next = *current;
      std::string objectId = textOr(op, "object_id");
      std::string accountId = textOr(next, "account_id");
      if (put.outcome.ok()) {
        // The mark is stored in the same batch as the object's new etag and text. The next sync
        // then sees its own etag on the server and doesn't take the object for a foreign change.
        next["ops"][index]["done"] = true;
        records.put("write", writeId, next);
        if (std::optional<Json> object = records.get("dav_object", objectId)) {
          if (ics) {
            Json landed = *object;
            landed["etag"] = put.etag;
            landed["ics"] = *ics;
            records.put("dav_object", objectId, landed);
          } else {
            records.remove("dav_object", objectId);
          }
        }
        goOn = true;
        return ApiAnswer{200, nullptr};
      }
      if (isTemporary(put.outcome.failure)) {
        // Still pending: sent again by the next upkeep or sync, not before the server asked.
        noteFailure(records, accountId, put.outcome);
        if (put.outcome.retryAfterSeconds > 0) {
          // The server's wait is in seconds and the clock in milliseconds: 120 seconds add 120000.
          // pushPendingWrites respects this time; a retry asked for by the user calls pushWrite
          // directly and doesn't wait for it.
          next["retry_at"] = formatInstant(now() + put.outcome.retryAfterSeconds * 1000);
          records.put("write", writeId, next);
        }
        return ApiAnswer{200, nullptr};
      }
      next["state"] = put.outcome.failure == DavFailure::Conflict ? "conflict" : "rejected";
      next["error"] = Json{{"message", put.outcome.message}};
      records.put("write", writeId, next);
      // Starts at the refused object, since those before it have landed. The events keep showing
      // our text, now marked "failed". An object to be deleted has no text and is skipped: its
      // events are hidden already and return only when the write is cancelled.
      for (size_t i = index; i < next["ops"].size(); ++i) {
        const Json& o = next["ops"][i];
        if (textField(o, "ics")) refreshObjectEvents(textOr(o, "object_id"), textOr(o, "ics"), "failed");
      }
      return ApiAnswer{200, nullptr};
    });
    if (!goOn) return;
  }
}

void Service::Impl::pushPendingWrites(const std::optional<std::string>& accountId) {
  std::vector<std::string> pending;
  {
    std::scoped_lock guard(lock);
    for (const Json& w : records.list("write")) {
      // Writes without `ops` come from recordFailedWrite and have nothing to send. The ids are
      // collected under `lock` and pushed after it is released, because pushWrite takes it itself
      // and waits on the network.
      if (!hasField(w, "ops") || w.value("state", "") != "pending") continue;
      if (accountId && textOr(w, "account_id") != *accountId) continue;
      if (hasField(w, "retry_at") && instantOf(w, "retry_at") > now()) continue;
      pending.push_back(recordId(w));
    }
  }
  for (const std::string& id : pending) pushWrite(id);
}

ApiAnswer Service::Impl::decideCalendarWrite(const std::string& writeId, bool retry) {
  std::scoped_lock dav(davLock);
  Json write;
  std::optional<DavAccess> access;
  // Serves as the common ancestor when a retry merges our text with the server's. `davLock` is
  // held for the whole decision, so no sync replaces these texts in between.
  std::map<std::string, std::string> lastRead;  // each object's text as last read from the calendar
  {
    std::scoped_lock guard(lock);
    std::optional<Json> found = records.get("write", writeId);
    if (!found) return notFound("The write");
    write = *found;
    access = accessOf(records, textOr(write, "account_id"));
    for (const Json& op : write["ops"])
      if (std::optional<Json> object = records.get("dav_object", textOr(op, "object_id")))
        lastRead[textOr(op, "object_id")] = textOr(*object, "ics");
  }
  std::string accountId = textOr(write, "account_id");
  if (!retry) {
    // Ours is dropped: the events go back to the calendar's version as last read, and the
    // objects are read again so that what changed meanwhile arrives.
    inBatch([&]() -> ApiAnswer {
      // The write has to go before the sync below, since applyDavChanges passes over objects that
      // a write holds.
      records.remove("write", writeId);
      for (const Json& op : write["ops"]) {
        std::string objectId = textOr(op, "object_id");
        std::optional<Json> object = records.get("dav_object", objectId);
        if (!object) continue;
        // No etag means the object never reached the server, as with the new half of a split that
        // wasn't sent. There is no calendar version to go back to, so its events and its record
        // both go.
        if (!textField(*object, "etag")) {
          refreshObjectEvents(objectId, "", nullptr);
          records.remove("dav_object", objectId);
          continue;
        }
        Json stale = *object;
        stale["etag"] = "";
        records.put("dav_object", objectId, stale);
        if (std::optional<Json> calendar = records.get("dav_calendar", textOr(*object, "calendar_id"))) {
          Json unknown = *calendar;
          // With the stored version gone, the sync can't be told that nothing changed since then.
          // Together with the emptied etag this makes sure the object is taken in again even if
          // the server's copy is the same as before.
          unknown.erase("ctag");
          unknown.erase("sync_token");
          records.put("dav_calendar", recordId(unknown), unknown);
        }
        // The last read version is shown before the sync runs, so the cancel takes effect even
        // when the server can't be reached. For the same reason the sync's answer isn't used; a
        // failure is noted on the account.
        refreshObjectEvents(objectId, textOr(*object, "ics"), nullptr);
      }
      return ApiAnswer{200, nullptr};
    });
    syncCalDavLocked(accountId);
    return ApiAnswer{200, Json{{"id", writeId}, {"decision", "cancel"}}};
  }

  // Retry: ours goes again, over the calendar's current version of each object.
  Json ops = write["ops"];
  for (Json& op : ops) {
    if (op.value("done", false) || !access) continue;
    if (!textField(op, "etag") && textField(op, "ics")) continue;  // a new object stays new
    DavObjects now = getObject(textOr(op, "url"), *access);
    if (now.outcome.ok()) {
      // What the calendar changed meanwhile stays, where we did not change the same.
      const DavObject& theirs = now.objects.front();
      // Taking over the server's current etag lets the next send replace exactly this version;
      // with the old one it would be refused again. If no merged text can be made, ours is sent
      // whole. A delete takes the new etag too, and so removes the changed object.
      op["etag"] = theirs.etag;
      auto base = lastRead.find(textOr(op, "object_id"));
      if (textField(op, "ics") && base != lastRead.end())
        if (std::optional<std::string> merged =
                withIcal([&] { return mergeObject(base->second, textOr(op, "ics"), theirs.ics); }))
          op["ics"] = *merged;
    }
    if (now.outcome.failure == DavFailure::Missing) {
      if (textField(op, "ics"))
        op["etag"] = nullptr;  // gone from the calendar: ours makes it again
      else
        op["done"] = true;  // a delete of what is gone already
    }
  }
  inBatch([&]() -> ApiAnswer {
    std::optional<Json> current = records.get("write", writeId);
    if (!current) return ApiAnswer{200, nullptr};
    Json next = *current;
    // The texts stored and shown from here on are the merged ones. Objects whose current version
    // couldn't be fetched keep their old etag and text, and the push below meets the failure
    // itself and notes it.
    next["ops"] = ops;
    next["state"] = "pending";
    next["error"] = nullptr;
    records.put("write", writeId, next);
    for (const Json& op : ops)
      if (!op.value("done", false) && textField(op, "ics"))
        refreshObjectEvents(textOr(op, "object_id"), textOr(op, "ics"), "pending");
    return ApiAnswer{200, nullptr};
  });
  pushWrite(writeId);
  // The answer confirms the decision, not its outcome. If the server refuses again, the write is
  // back in "conflict" or "rejected" and waits for another decision.
  return ApiAnswer{200, Json{{"id", writeId}, {"decision", "retry"}}};
}

// Upkeep.

void Service::runCalendarUpkeep() {
  std::vector<std::string> due;
  std::vector<std::string> all;
  {
    std::scoped_lock guard(impl_->lock);
    Millis current = impl_->now();
    for (const Json& a : impl_->records.list("account")) {
      if (a.value("provider", "") != "caldav") continue;
      all.push_back(recordId(a));
      Millis last = instantOf(a, "last_synced_at");
      if (last == 0 || current - last >= impl_->options.calendarRefresh) due.push_back(recordId(a));
    }
  }
  // Waiting writes are sent for every CalDAV account, not only those due for a read, so a change
  // doesn't wait for the refresh interval. `davLock` is taken per account, which lets other
  // calendar work in between, and is free again before syncCalDav takes it.
  for (const std::string& id : all) {
    std::scoped_lock dav(impl_->davLock);
    impl_->pushPendingWrites(id);
  }
  for (const std::string& id : due) impl_->syncCalDav(id);
}

}  // namespace elvane::server
