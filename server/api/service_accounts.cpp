// Calendar accounts and their ICS feeds.
#include <map>
#include <set>

#include "server/api/service_impl.h"

namespace elvane::server {

namespace {

// Both the first link and later syncs parse with this window around the moment after the download:
// a feed read on 31 January covers 1 January up to the same day a year ahead.
constexpr Millis kFeedPast = 30 * kMillisPerDay;
constexpr Millis kFeedAhead = 365 * kMillisPerDay;

bool isReturnAddress(const std::string& url) {
  std::string lower = lowerAscii(url);
  return lower.rfind("elvane://", 0) == 0 || lower.rfind("http://127.0.0.1", 0) == 0 ||
         lower.rfind("http://localhost", 0) == 0;
}

// Anything but "google" gives "Microsoft", so call it only once the provider is known to be one of
// the two.
std::string providerName(const std::string& provider) {
  return provider == "google" ? "Google" : "Microsoft";
}

}  // namespace

// Accounts.

ApiAnswer Service::listAccounts() {
  std::scoped_lock guard(impl_->lock);
  Json items = Json::array();
  // Records are answered as stored, so nothing private may be put into an account record; the feed
  // address is kept as a secret instead.
  for (Json& a : impl_->records.list("account")) items.push_back(std::move(a));
  return listAnswer(items);
}

Json Service::Impl::feedEventRecord(const std::string& prefix, const std::string& accountId,
                                    const std::string& calendarId, const FeedEvent& f) {
  // The newlines keep the parts apart in the hashed text. For account A1, UID u7 and occurrence
  // key K, the id hashes "A1\nu7\nK" and the series_id "A1\nu7", so occurrences of one UID differ
  // in id but share the series.
  std::string seriesKey = accountId + "\n" + f.uid;
  std::string id = prefix + shortHash(seriesKey + "\n" + f.occurrenceKey);
  Json event = makeEvent(id, calendarId, f.title.empty() ? "(no title)" : f.title, f.start, f.end, f.allDay,
                         f.startDate);
  event["location"] = f.location.empty() ? Json(nullptr) : Json(f.location);
  event["status"] = f.status;
  event["transparency"] = f.transparency;
  // An event without an occurrence key stands alone and is given no series_id here.
  if (!f.occurrenceKey.empty()) event["series_id"] = prefix + shortHash(seriesKey);
  if (!f.rrule.empty()) event["rrule"] = f.rrule;
  return event;
}

// With existing a, b and fresh b, c, b: b is rewritten over its stored record, c is written as
// new, the second b is skipped and a is deleted. An empty fresh list deletes every existing event.
void Service::Impl::replaceEvents(const std::vector<Json>& existing, const std::vector<Json>& fresh) {
  std::map<std::string, const Json*> before;
  // The map points into existing, which must stay alive and unchanged until the method ends.
  for (const Json& e : existing) before[e["id"].get<std::string>()] = &e;
  std::set<std::string> present;
  for (Json event : fresh) {
    std::string id = event["id"].get<std::string>();
    // The first event of an id wins; a later duplicate would otherwise be written over it, or as
    // new a second time.
    if (!present.insert(id).second) continue;
    auto found = before.find(id);
    if (found == before.end()) {
      // No earlier record marks the event as new, which is what makes writeEvent apply the trigger
      // rules to it.
      writeEvent(std::nullopt, event);
      continue;
    }
    const Json& old = *found->second;
    // The fresh record knows nothing of these fields; without the copy each sync would reset them
    // to what makeEvent gave.
    for (const char* keep : {"dependency_count", "overlay", "version", "created_at", "updated_at"})
      event[keep] = old[keep];
    writeEvent(old, event);
  }
  for (const auto& [id, event] : before)
    if (present.count(id) == 0) deleteEventRecord(id);
}

void Service::Impl::markAccountSynced(const std::string& accountId) {
  std::optional<Json> account = records.get("account", accountId);
  if (!account) return;
  Json next = *account;
  next["status"] = "active";
  // Clears what markFeedFailed left, so one good sync ends the error state.
  next["last_error"] = nullptr;
  next["last_synced_at"] = nowIso();
  records.put("account", accountId, next);
}

// Needs the account and calendar records stored already and runs inside a batch, so the events and
// the account's new sync state are committed together or not at all.
void Service::Impl::applyFeed(const std::string& accountId, const std::string& calendarId,
                              const ParsedFeed& feed) {
  std::vector<Json> fresh;
  for (const FeedEvent& f : feed.events) fresh.push_back(feedEventRecord("ics-", accountId, calendarId, f));
  replaceEvents(records.eventsOfCalendar(calendarId), fresh);
  markAccountSynced(accountId);
}

void Service::Impl::markFeedFailed(const std::string& accountId, const std::string& message) {
  std::optional<Json> account = records.get("account", accountId);
  if (!account) return;
  Json next = *account;
  // last_synced_at stays as it was, still telling when the feed was last read well, and the events
  // already stored are not touched.
  next["status"] = "error";
  next["last_error"] = Json{{"message", message}};
  records.put("account", accountId, next);
}

// Everything that can be refused is settled before the batch starts, so a bad address, a failed
// download or an unreadable feed leaves no account behind.
ApiAnswer Service::connectAccount(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  std::string provider = textField(body, "provider").value_or("");
  if (provider == "google" || provider == "microsoft") {
    // A request for these two providers ends in a 422 either way; a bad return address is merely
    // reported first.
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

  // The download runs outside the service's lock.
  FeedFetch fetched = fetchFeed(url, impl_->options.feedLimits);
  if (!fetched.ok) return errorAnswer(422, "feed_unavailable", "Feed unavailable", fetched.error);
  Millis now = impl_->now();
  ParsedFeed feed;
  {
    // userZone reads the user's settings record, which the lock guards.
    std::scoped_lock guard(impl_->lock);
    feed = parseFeed(fetched.body, now - kFeedPast, now + kFeedAhead, impl_->userZone(),
                     impl_->options.feedLimits.maxOccurrences);
  }
  if (!feed.ok) return errorAnswer(422, "feed_unreadable", "Feed unreadable", feed.error);

  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::string accountId = s.newId();
    std::string calendarId = s.newId();
    // The caller's name comes first, then the feed's own, then the host, so an unnamed feed still
    // gets a title.
    std::string title = !name.empty() ? name : !feed.calendarName.empty() ? feed.calendarName : hostOf(url);
    // The full address goes only into the secret, under the key syncAccount reads; the account
    // record shows just originOf(url).
    s.records.putSecret("feed_url:" + accountId, url);
    s.records.put("account", accountId,
                  Json{{"id", accountId},
                       {"provider", "ics"},
                       {"display_name", title},
                       {"external_account_id", originOf(url)},
                       {"status", "active"},
                       {"last_synced_at", nullptr},
                       {"last_error", nullptr}});
    // A feed can only be read, so its calendar is neither writable nor the default write target.
    // It also starts with read_enabled off.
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
    s.applyFeed(accountId, calendarId, feed);
    // Read again because applyFeed has since set last_synced_at on the stored record.
    return ApiAnswer{201, *s.records.get("account", accountId)};
  });
}

// What the download needs is copied out under the lock, the download runs without it, and the
// result is stored in a batch.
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
      // connectAccount makes one calendar for each feed, so the first is the one to fill.
      if (!calendars.empty()) calendarId = calendars.front()["id"].get<std::string>();
    }
  }
  // syncCalDav must be called without the lock, hence only after the block above has released it.
  if (provider == "caldav") return impl_->syncCalDav(id);
  // With nothing to download, as for an account that is neither CalDAV nor ICS, only the sync time
  // is stamped.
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
  Millis now = impl_->now();
  // Set inside the batch and read after it, since the batch must answer 200 for the failure mark
  // to be kept.
  std::string problem;
  ApiAnswer answer = impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    // The account may have been deleted during the download; without this check events would be
    // stored for a calendar that is gone.
    if (!s.records.get("account", id)) return notFound("The account");
    if (!fetched.ok) {
      problem = fetched.error;
    } else {
      ParsedFeed feed = parseFeed(fetched.body, now - kFeedPast, now + kFeedAhead, s.userZone(),
                                  s.options.feedLimits.maxOccurrences);
      if (feed.ok) {
        s.applyFeed(id, *calendarId, feed);
        return ApiAnswer{200, *s.records.get("account", id)};
      }
      problem = feed.error;
    }
    // The failure is kept on the account (committed), then reported as the answer.
    s.markFeedFailed(id, problem);
    return ApiAnswer{200, nullptr};
  });
  // If the download fails with "timed out", the batch answers 200 and the caller gets a 502 with
  // that text. A batch that itself failed, with a 404 or 500, is answered as it is.
  if (problem.empty() || answer.status != 200) return answer;
  return errorAnswer(502, "feed_unavailable", "Feed unavailable", problem);
}

ApiAnswer Service::deleteAccount(const std::string& id) {
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::optional<Json> account = s.records.get("account", id);
    if (!account) return notFound("The account");
    // Only linked accounts can go; the built-in one is refused before anything is removed.
    if (account->value("provider", "") == "local")
      return errorAnswer(409, "account_builtin", "Built-in account",
                         "The calendars stored on this server can't be disconnected.");
    // Events go before their calendar and calendars before their account, all in one batch, so a
    // failure midway brings everything back.
    for (const Json& calendar : s.records.listWhere("calendar", "$.account_id", id)) {
      std::string calendarId = calendar["id"].get<std::string>();
      for (const Json& event : s.records.eventsOfCalendar(calendarId))
        s.deleteEventRecord(event["id"].get<std::string>());
      s.records.remove("calendar", calendarId);
    }
    // Storing no value drops the secret, so the feed address does not outlive its account.
    s.records.putSecret("feed_url:" + id, std::nullopt);
    s.forgetCalDavAccount(id);
    s.records.remove("account", id);
    return ApiAnswer{204, nullptr};
  });
}

}  // namespace elvane::server
