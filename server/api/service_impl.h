// Internal to the service: its state and the helpers its operation files share.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/core/records.h"
#include "server/api/fair_lock.h"
#include "server/calendars/caldav_client.h"
#include "server/calendars/calendar_object.h"
#include "server/store/checkpointer.h"
#include "server/store/commit_group.h"
#include "server/store/database.h"
#include "server/store/read_pool.h"
#include "server/store/record_store.h"
#include "server/api/service.h"
#include "server/jobs/nag_messages.h"

namespace elvane::server {

// The account providers connectAccount links on this server: CalDAV calendars and ICS feeds
// (Google and Microsoft accounts are refused). The me record tells clients so.
Json linkableProviders();

struct Service::Impl {
  Impl(Database database, ServiceOptions opts);

  Database db;
  RecordStore records;
  ServiceOptions options;
  // Guards the records; taken in turn, so a request waits at most one batch of a long job.
  FairLock lock;
  // libical's time-zone tables are not safe to load from two threads at once: every use of it
  // (feed parses, calendar objects, the quick-add parser) holds this, taken after `lock` when
  // both are held. A large feed is parsed holding this alone, so requests go on meanwhile.
  std::mutex icalLock;
  template <typename Use>
  auto withIcal(Use&& use) {
    std::scoped_lock ical(icalLock);
    return use();
  }
  // Reads that need no write: served from their own connections, without the lock.
  ReadPool readers;
  // The log is copied back into the database off the writer's path.
  Checkpointer checkpoints;
  // What read(RecordStore&) gives, read from one snapshot.
  template <typename Read>
  auto reading(Read&& read);

  std::mutex listenerLock;
  std::uint64_t generation = 0;
  std::uint64_t lastSubscription = 0;
  std::map<std::uint64_t, CommitListener> commitListeners;

  Millis now() { return options.clock(); }
  std::string nowIso() { return formatInstant(now()); }
  std::string userZone();
  // The zone of the user's settings record ("UTC" when it names none).
  static std::string zoneOf(const Json& user);
  std::string newId() { return newUuid7Text(); }
  std::string newUuid7Text();

  // Runs one request's changes: committed when the answer is a success, taken back
  // otherwise; the commit listeners are told after it is committed. Requests that come
  // together share a transaction and its commit (CommitGroup), each answered once it is
  // committed. Database failures become a 500 answer.
  template <typename Body>
  ApiAnswer inBatch(Body&& body);
  CommitGroup<FairLock> commits;
  // Inside a batch, before its commit: writes the titles held for the index and, when the batch
  // logged changes, drops a bounded number of expired deletes from the log.
  void beforeCommit();
  // After a group's commit: its logged changes are counted afresh.
  void afterCommit();
  // Raises the generation when records changed, then tells every commit listener.
  void announceCommit(bool recordsChanged);

  // Reading shared records.
  std::optional<Json> calendarOf(const Json& event);
  std::optional<std::string> defaultWriteTarget();
  bool calendarIsRead(const std::string& calendarId);

  // Keeping derived fields true.
  void putVersioned(const std::string& kind, const Json& before, Json after);
  void refreshEvent(const std::string& eventId);
  void refreshTask(const std::string& taskId);
  // The task with the fields derived from it made true: its deadline (its own or its nearest
  // dependency's), has_orphaned_dependency and next_nag_at (whose nag is planned meanwhile).
  Json withDerivedFields(Json task);
  // Stores a task not stored yet with its derived fields, in one write, as storing it and then
  // refreshing it would leave it; the task as stored.
  Json putNewTask(Json task);
  void refreshDependenciesOf(const Json& event);
  Json dependencyDeadline(const Json& dependency, const Json& event);

  // Events.
  Json makeEvent(const std::string& id, const std::string& calendarId, const std::string& title, Millis start,
                 Millis end, bool allDay, const std::optional<CivilDate>& startDate);
  // Stores a new or changed event and applies the trigger rules when it is new or renamed.
  void writeEvent(const std::optional<Json>& before, Json event);
  void deleteEventRecord(const std::string& eventId);
  // A recurring series stored on this server, with its occurrences from 30 days back to 365 days ahead.
  std::string createSeries(const std::string& calendarId, const std::string& title, const std::string& rrule,
                           const CivilDateTime& localStart, Millis length, bool allDay);

  // Tasks and dependencies.
  // A new task at its defaults, created now (defaultTaskRecord: the shape the client shows meanwhile).
  Json makeTask(const std::string& id, const std::string& title);
  Json makeDependency(const std::string& id, const std::string& taskId, const Json& event,
                      const std::string& leadTime, const std::string& preset);

  // Trigger rules.
  bool ruleMatches(const Json& rule, const Json& event);
  void applyRule(const Json& rule, const Json& event);
  void applyRules(const Json& event);
  bool taskAlreadyHangsOff(const std::string& eventId, const std::string& title);

  // Calendar events read from feeds and calendar servers.
  // The event record of one event or occurrence of a feed; ids are "<prefix>" and a hash of the
  // account, the UID and the occurrence, so a re-read gives the same ids.
  Json feedEventRecord(const std::string& prefix, const std::string& accountId, const std::string& calendarId,
                       const FeedEvent& f);
  // The existing events become the fresh ones: an id in both keeps its Elvane-side fields
  // (dependencies, overlay, version), an id only in existing is deleted.
  void replaceEvents(const std::vector<Json>& existing, const std::vector<Json>& fresh);
  // Stores a fresh event read from a calendar over the stored one of its id, if any, keeping
  // that one's Elvane-side fields.
  void putCalendarEvent(const Json* stored, Json fresh);
  void markAccountSynced(const std::string& accountId);

  // Calendar feeds.
  // Parses a downloaded feed in the user's zone (without a lock; takes icalLock).
  ParsedFeed readFeed(const std::string& body);
  // Makes the calendar's events those of the feed, in short batches so that other requests
  // are served between them; the account afterwards, or the refusal of a batch (404 when the
  // account went away meanwhile). Without a lock.
  ApiAnswer applyFeed(const std::string& accountId, const std::string& calendarId, const ParsedFeed& feed);
  void markFeedFailed(const std::string& accountId, const std::string& message);

  // CalDAV accounts (caldav/caldav.cpp). The calendar server is talked to outside `lock`, one
  // exchange at a time under `davLock`, which is always taken before `lock`. "Without a lock"
  // below: called holding neither; "in a batch": called inside inBatch.
  std::mutex davLock;
  ApiAnswer linkCalDav(const Json& body);              // without a lock
  ApiAnswer syncCalDav(const std::string& accountId);  // without a lock
  // An edit or delete of a calendar server's event: our version of its objects made, shown at
  // once with push_state "pending", and kept as a pending write whose id goes into writeId.
  ApiAnswer planCalendarEdit(const Json& event, const std::string& scope, const EventEdit& edit,
                             std::string& writeId);  // in a batch
  ApiAnswer planCalendarDelete(const Json& event, const std::string& scope,
                               std::string& writeId);  // in a batch
  // Sends the pending write; an answer carrying an event gets the event as it is afterwards.
  ApiAnswer pushCalendarWrite(const std::string& writeId, ApiAnswer answer);  // without a lock
  ApiAnswer decideCalendarWrite(const std::string& writeId, bool retry);      // without a lock
  // Sends the pending writes of one account, or of all (davLock held).
  void pushPendingWrites(const std::optional<std::string>& accountId);
  void forgetCalDavAccount(const std::string& accountId);  // in a batch

  // Helpers of the above (caldav/caldav.cpp).
  void pushWrite(const std::string& writeId);                // davLock held
  ApiAnswer syncCalDavLocked(const std::string& accountId);  // davLock held
  void refreshObjectEvents(const std::string& objectId, const std::string& ics, const Json& pushState);
  // A calendar's objects and events made what its server answered: the objects read anew
  // replace the kept ones, the gone ones go (neither when a write holds the object), every
  // object is expanded again once a day as the window moves, and the calendar's version is kept.
  void applyDavChanges(const std::string& accountId, const std::string& calendarId, const DavChanges& read);
  std::optional<Json> writeHolding(const std::string& objectId);

  // Nags and the digest (server/jobs/service_nags.cpp), in a batch.
  NagSettings nagSettings();
  // Plans the task's next ping: its next_nag_at (the caller stores the record) and the nags table.
  std::optional<PlannedPing> planNag(Json& task, const NagSettings& settings);
  // Plans every open task again after the quiet hours or, with zoneChanged, the zone changed.
  void planAllNags(bool zoneChanged);
  // After the notification settings changed (ntfyGiven: the request set ntfy or its token).
  void notificationsChanged(const Json& before, const Json& after, bool ntfyGiven);
  std::optional<NtfyTarget> ntfyTarget();
  DigestDay digestDay(const CivilDate& day, const NagSettings& settings);
};

// The delivery state of the notification settings: last_sent_at and last_error.
Json deliveryAnswer(RecordStore& records);

// An event read from a CalDAV calendar (it names the calendar object it came from).
bool isCalendarServerEvent(const Json& event);

template <typename Body>
ApiAnswer Service::Impl::inBatch(Body&& body) {
  ApiAnswer answer;
  try {
    bool changed = false;
    commits.run([&] {
      RecordStore::Mark start = records.mark();
      try {
        answer = body();
      } catch (...) {
        records.rollBackTo(start);
        throw;
      }
      changed = records.loggedCount() > start.logged;
      if (answer.status < 400) return true;
      records.rollBackTo(start);
      return false;
    });
    // Told from the thread that brought the write, once it is committed: the scheduler tells
    // its own commits apart by their thread, whichever write led the group.
    if (answer.status < 400) announceCommit(changed);
    return answer;
  } catch (const DatabaseError& e) {
    if (e.diskFull()) return diskFull();
    return internalError(e.what());
  } catch (const std::exception& e) {
    return internalError(e.what());
  }
}

template <typename Read>
auto Service::Impl::reading(Read&& read) {
  if (!readers.available()) {
    std::scoped_lock guard(lock);
    return read(records);
  }
  ReadPool::Lease lease = readers.lease();
  return read(lease.records());
}

}  // namespace elvane::server
