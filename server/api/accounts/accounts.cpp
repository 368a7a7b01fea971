// Calendar accounts and their ICS feeds.
#include <malloc.h>

#include <algorithm>
#include <map>
#include <set>

#include "server/api/service_impl.h"

namespace elvane::server {

namespace {

// Together these set the window readFeed asks the parser for, measured from the moment of the
// read: 30 days back to 365 days ahead. It moves with each sync, so events that have slipped out
// of it are treated by applyFeed as gone from the feed.
constexpr Millis kFeedPast = 30 * kMillisPerDay;
constexpr Millis kFeedAhead = 365 * kMillisPerDay;
// Feed events stored per batch: a batch holds the lock for a few milliseconds.
constexpr std::size_t kFeedBatch = 200;
// After reading a feed of more events than this, the freed memory goes back to the system:
// each request thread's allocator arena would otherwise keep the peak of its largest read.
constexpr std::size_t kLargeFeed = 1000;

// Declared before a feed, so that it ends after the feed has been freed: then gives that memory
// back when the feed was large.
struct MemoryBackAfterLargeFeed {
  bool large = false;
  // The comparison is strict: 1000 events leave the flag off, 1001 set it.
  void note(const ParsedFeed& read) { large = read.events.size() > kLargeFeed; }
  ~MemoryBackAfterLargeFeed() {
    if (large) malloc_trim(0);
  }
};

bool isReturnAddress(const std::string& url) {
  std::string lower = lowerAscii(url);
  return lower.rfind("elvane://", 0) == 0 || lower.rfind("http://127.0.0.1", 0) == 0 ||
         lower.rfind("http://localhost", 0) == 0;
}

// Callers must have narrowed the provider to "google" or "microsoft" first, since anything that
// isn't "google" comes out as Microsoft.
std::string providerName(const std::string& provider) {
  return provider == "google" ? "Google" : "Microsoft";
}

}  // namespace

// Accounts.

Json linkableProviders() { return Json::array({"caldav", "ics"}); }

ApiAnswer Service::listAccounts() {
  std::scoped_lock guard(impl_->lock);
  Json items = Json::array();
  for (Json& a : impl_->records.list("account")) items.push_back(std::move(a));
  return listAnswer(items);
}

// Ids are derived rather than drawn: the same account, uid and occurrence hash to the same id on
// every read, which is how applyFeed finds the stored copy of an event again. For account "A", uid
// "u" and occurrence "k" the id hashes "A\nu\nk" and the series id hashes "A\nu", so all
// occurrences of a series share the latter. The newlines keep neighbouring parts from running
// together.
Json Service::Impl::feedEventRecord(const std::string& prefix, const std::string& accountId,
                                    const std::string& calendarId, const FeedEvent& f) {
  std::string seriesKey = accountId + "\n" + f.uid;
  std::string id = prefix + shortHash(seriesKey + "\n" + f.occurrenceKey);
  Json event = makeEvent(id, calendarId, f.title.empty() ? "(no title)" : f.title, f.start, f.end, f.allDay,
                         f.startDate);
  event["location"] = f.location.empty() ? Json(nullptr) : Json(f.location);
  event["status"] = f.status;
  event["transparency"] = f.transparency;
  // An event without an occurrence key stands alone and gets no series_id.
  if (!f.occurrenceKey.empty()) event["series_id"] = prefix + shortHash(seriesKey);
  if (!f.rrule.empty()) event["rrule"] = f.rrule;
  return event;
}

// Creates the event when stored is null, otherwise overwrites it while handing writeEvent the
// previous record as well.
void Service::Impl::putCalendarEvent(const Json* stored, Json fresh) {
  if (stored == nullptr) {
    writeEvent(std::nullopt, std::move(fresh));
    return;
  }
  // These fields belong to the stored record, not to the feed, so they are copied over the freshly
  // built values; without this a sync would reset them. The stored record must hold all five,
  // because reading a missing key through a const Json is not allowed.
  for (const char* keep : {"dependency_count", "overlay", "version", "created_at", "updated_at"})
    fresh[keep] = (*stored)[keep];
  writeEvent(*stored, std::move(fresh));
}

// Makes the stored set equal to the fresh one: matching ids are updated, new ones created, the
// rest deleted. The map points into existing, which therefore has to stay unchanged until the end.
void Service::Impl::replaceEvents(const std::vector<Json>& existing, const std::vector<Json>& fresh) {
  std::map<std::string, const Json*> before;
  for (const Json& e : existing) before[e["id"].get<std::string>()] = &e;
  std::set<std::string> present;
  for (const Json& event : fresh) {
    std::string id = event["id"].get<std::string>();
    // When an id occurs twice in fresh, the first one wins and later ones are skipped.
    if (!present.insert(id).second) continue;
    auto found = before.find(id);
    putCalendarEvent(found == before.end() ? nullptr : found->second, event);
  }
  for (const auto& [id, event] : before)
    if (present.count(id) == 0) deleteEventRecord(id);
}

void Service::Impl::markAccountSynced(const std::string& accountId) {
  std::optional<Json> account = records.get("account", accountId);
  // An account deleted in the meantime is left alone; a put here would bring it back.
  if (!account) return;
  Json next = *account;
  next["status"] = "active";
  next["last_error"] = nullptr;
  next["last_synced_at"] = nowIso();
  records.put("account", accountId, next);
}

// Takes the lock only to read the user's zone, so a long parse doesn't hold up other requests.
ParsedFeed Service::Impl::readFeed(const std::string& body) {
  Millis current = now();
  std::string zone;
  {
    std::scoped_lock guard(lock);
    zone = userZone();
  }
  return withIcal([&] {
    return parseFeed(body, current - kFeedPast, current + kFeedAhead, zone, options.feedLimits.maxOccurrences);
  });
}

// Brings the calendar in line with the feed in two passes: first store what the feed has, then
// delete what it lacks. The lock is released between batches, so other requests can see a partly
// applied feed.
ApiAnswer Service::Impl::applyFeed(const std::string& accountId, const std::string& calendarId,
                                   const ParsedFeed& feed) {
  // Spans all batches: it filters repeated ids and later tells which stored events are stale.
  std::set<std::string> present;
  // One batch of the work: stopped when the account went away meanwhile.
  auto batch = [&](auto&& work) {
    return inBatch([&]() -> ApiAnswer {
      if (!records.get("account", accountId)) return notFound("The account");
      work();
      return ApiAnswer{200, nullptr};
    });
  };
  // With 450 events the batches cover 0-199, 200-399 and 400-449. An empty feed skips this loop,
  // and every stored event then counts as stale.
  for (std::size_t from = 0; from < feed.events.size(); from += kFeedBatch) {
    ApiAnswer done = batch([&] {
      for (std::size_t i = from; i < std::min(feed.events.size(), from + kFeedBatch); ++i) {
        Json event = feedEventRecord("ics-", accountId, calendarId, feed.events[i]);
        std::string id = recordId(event);
        if (!present.insert(id).second) continue;
        std::optional<Json> stored = records.get("event", id);
        putCalendarEvent(stored ? &*stored : nullptr, std::move(event));
      }
    });
    if (done.status != 200) return done;
  }
  // What the feed no longer has goes, a batch at a time too; the last batch marks the account read.
  std::vector<std::string> stale;
  {
    std::scoped_lock guard(lock);
    for (const std::string& id : records.eventIdsOfCalendar(calendarId))
      if (present.count(id) == 0) stale.push_back(id);
  }
  // The bound is <= so that one batch runs even with nothing stale, since the account still has to
  // be marked. With 0 stale ids the single batch marks it; with 200, the batch from 0 deletes (200
  // > 200 is false) and an empty one from 200 marks; with 250, the batch from 200 deletes the last
  // 50 and marks.
  for (std::size_t from = 0; from <= stale.size(); from += kFeedBatch) {
    ApiAnswer done = batch([&] {
      for (std::size_t i = from; i < std::min(stale.size(), from + kFeedBatch); ++i) deleteEventRecord(stale[i]);
      if (from + kFeedBatch > stale.size()) markAccountSynced(accountId);
    });
    if (done.status != 200) return done;
  }
  std::scoped_lock guard(lock);
  return ApiAnswer{200, *records.get("account", accountId)};
}

// Leaves last_synced_at and the stored events as they were, so the account still shows when its
// last good read took place.
void Service::Impl::markFeedFailed(const std::string& accountId, const std::string& message) {
  std::optional<Json> account = records.get("account", accountId);
  if (!account) return;
  Json next = *account;
  next["status"] = "error";
  next["last_error"] = Json{{"message", message}};
  records.put("account", accountId, next);
}

ApiAnswer Service::connectAccount(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  std::string provider = textField(body, "provider").value_or("");
  // The return address is checked before the refusal below, so a sign-in request with a bad one
  // gets invalid_return_to and not provider_not_supported.
  if (provider == "google" || provider == "microsoft") {
    std::optional<std::string> returnTo = textField(body, "return_to");
    if (!returnTo || !isReturnAddress(*returnTo))
      return errorAnswer(422, "invalid_return_to", "Invalid return address",
                         "The return address for sign-in must be an elvane:// link.");
  }
  if (provider == "google" || provider == "microsoft")
    return errorAnswer(422, "provider_not_supported", "Can't link this account here",
                       "This local Elvane server can't link " + providerName(provider) +
                           " accounts. Link the calendar through CalDAV or add it as an ICS feed instead.");
  if (provider == "caldav") return impl_->linkCalDav(body);
  if (provider != "ics") return invalid("provider must be \"caldav\" or \"ics\" on this server.");
  std::string url = trim(textField(body, "url").value_or(""));
  if (!isFeedAddress(url)) return invalid("The feed address must start with http://, https:// or webcal://.");
  std::string name = trim(textField(body, "name").value_or(""));

  // The download and the parse run outside the service's lock; the events are stored in short
  // batches after the account.
  FeedFetch fetched = fetchFeed(url, impl_->options.feedLimits);
  if (!fetched.ok) return errorAnswer(422, "feed_unavailable", "Feed unavailable", fetched.error);
  MemoryBackAfterLargeFeed memoryBack;
  ParsedFeed feed = impl_->readFeed(fetched.body);
  memoryBack.note(feed);
  fetched.body = std::string();
  if (!feed.ok) return errorAnswer(422, "feed_unreadable", "Feed unreadable", feed.error);

  // Filled inside the batch and needed after it by applyFeed.
  std::string accountId, calendarId;
  // Account, address and calendar are written in one batch, ahead of the events, because applyFeed
  // answers 404 when it finds no account.
  ApiAnswer made = impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    accountId = s.newId();
    calendarId = s.newId();
    // The title is the name given by the user, else the feed's own name, else the host of the
    // address.
    std::string title = !name.empty() ? name : !feed.calendarName.empty() ? feed.calendarName : hostOf(url);
    // The full address is kept as a secret; the account record, which listAccounts returns,
    // carries only originOf(url).
    s.records.putSecret("feed_url:" + accountId, url);
    s.records.put("account", accountId,
                  Json{{"id", accountId},
                       {"provider", "ics"},
                       {"display_name", title},
                       {"external_account_id", originOf(url)},
                       {"status", "active"},
                       {"last_synced_at", nullptr},
                       {"last_error", nullptr}});
    s.records.put("calendar", calendarId,
                  Json{{"id", calendarId},
                       {"account_id", accountId},
                       {"name", title},
                       {"color", "#8a6dd8"},
                       {"read_enabled", false},
                       {"writable", false},
                       {"access_role", "reader"},
                       {"is_default_write_target", false},
                       {"version", 1}});
    return ApiAnswer{201, nullptr};
  });
  if (made.status >= 400) return made;
  ApiAnswer applied = impl_->applyFeed(accountId, calendarId, feed);
  // applyFeed answers 200 for a sync, but here something was created. Other statuses pass through,
  // such as 404 when the account was deleted between batches.
  if (applied.status == 200) applied.status = 201;
  return applied;
}

// Collects what it needs under the lock, then lets go before any network work. Everything after
// that has to look the account up again, as it may have been deleted meanwhile.
ApiAnswer Service::syncAccount(const std::string& id) {
  std::string provider;
  std::optional<std::string> url;
  std::optional<std::string> calendarId;
  {
    std::scoped_lock guard(impl_->lock);
    std::optional<Json> account = impl_->records.get("account", id);
    if (!account) return notFound("The account");
    provider = account->value("provider", "");
    if (provider == "ics") {
      url = impl_->records.secret("feed_url:" + id);
      std::vector<Json> calendars = impl_->records.listWhere("calendar", "$.account_id", id);
      if (!calendars.empty()) calendarId = calendars.front()["id"].get<std::string>();
    }
  }
  if (provider == "caldav") return impl_->syncCalDav(id);
  // Nothing to download: the provider is neither "ics" nor "caldav", or the feed's address or
  // calendar is absent. The sync then just stamps the time and succeeds.
  if (!url || !calendarId) {
    return impl_->inBatch([&]() -> ApiAnswer {
      std::optional<Json> account = impl_->records.get("account", id);
      if (!account) return notFound("The account");
      Json next = *account;
      next["last_synced_at"] = impl_->nowIso();
      impl_->records.put("account", id, next);
      return ApiAnswer{200, next};
    });
  }
  FeedFetch fetched = fetchFeed(*url, impl_->options.feedLimits);
  MemoryBackAfterLargeFeed memoryBack;
  // Stays empty when the download failed, so the steps below can run in either case.
  ParsedFeed feed;
  if (fetched.ok) feed = impl_->readFeed(fetched.body);
  memoryBack.note(feed);
  fetched.body = std::string();
  if (fetched.ok && feed.ok) {
    return impl_->applyFeed(id, *calendarId, feed);
  }
  std::string problem = fetched.ok ? feed.error : fetched.error;
  // The failure is kept on the account (committed), then reported as the answer.
  ApiAnswer answer = impl_->inBatch([&]() -> ApiAnswer {
    // markFeedFailed silently ignores a missing account, so the 404 has to be decided here.
    if (!impl_->records.get("account", id)) return notFound("The account");
    impl_->markFeedFailed(id, problem);
    return ApiAnswer{200, nullptr};
  });
  if (answer.status != 200) return answer;
  // A failed download and an unreadable feed both answer 502 feed_unavailable here, whereas
  // connectAccount tells them apart and answers 422.
  return errorAnswer(502, "feed_unavailable", "Feed unavailable", problem);
}

// Removes everything in one batch, from the inside out: events, their calendar, then the address
// and CalDAV data, and the account record last.
ApiAnswer Service::deleteAccount(const std::string& id) {
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::optional<Json> account = s.records.get("account", id);
    if (!account) return notFound("The account");
    if (account->value("provider", "") == "local")
      return errorAnswer(409, "account_builtin", "Built-in account",
                         "The calendars stored on this server can't be disconnected.");
    for (const Json& calendar : s.records.listWhere("calendar", "$.account_id", id)) {
      std::string calendarId = calendar["id"].get<std::string>();
      for (const Json& event : s.records.eventsOfCalendar(calendarId))
        s.deleteEventRecord(event["id"].get<std::string>());
      s.records.remove("calendar", calendarId);
    }
    // This and the CalDAV cleanup run whatever the provider is.
    s.records.putSecret("feed_url:" + id, std::nullopt);
    s.forgetCalDavAccount(id);
    s.records.remove("account", id);
    return ApiAnswer{204, nullptr};
  });
}

}  // namespace elvane::server
