// Internal to the service: its state and the helpers its operation files share.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/core/records.h"
#include "server/database.h"
#include "server/record_store.h"
#include "server/service.h"

namespace elvane::server {

struct Service::Impl {
  Impl(Database database, ServiceOptions opts);

  Database db;
  RecordStore records;
  ServiceOptions options;
  std::mutex lock;

  std::mutex streamLock;
  std::condition_variable streamWake;
  std::uint64_t generation = 0;
  bool stopping = false;

  Millis now() { return options.clock(); }
  std::string nowIso() { return formatInstant(now()); }
  std::string userZone();
  std::string newId() { return newUuid7Text(); }
  std::string newUuid7Text();

  // Runs one request's changes in one transaction: committed when the answer is
  // a success, rolled back otherwise; live streams are woken after a commit that
  // changed records. Database failures become a 500 answer.
  template <typename Body>
  ApiAnswer inBatch(Body&& body);
  void afterCommit();

  // Reading shared records.
  std::optional<Json> calendarOf(const Json& event);
  std::optional<ApiAnswer> refuseCalendarWrite(const std::optional<Json>& calendar);
  std::optional<std::string> defaultWriteTarget();
  bool calendarIsRead(const std::string& calendarId);

  // Keeping derived fields true.
  void putVersioned(const std::string& kind, const Json& before, Json after);
  void refreshEvent(const std::string& eventId);
  void refreshTask(const std::string& taskId);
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
  Json makeTask(const std::string& id, const std::string& title);
  Json makeDependency(const std::string& id, const std::string& taskId, const Json& event,
                      const std::string& leadTime, const std::string& preset);

  // Trigger rules.
  bool ruleMatches(const Json& rule, const Json& event);
  void applyRule(const Json& rule, const Json& event);
  void applyRules(const Json& event);
  bool taskAlreadyHangsOff(const std::string& eventId, const std::string& title);

  // Calendar feeds.
  void applyFeed(const std::string& accountId, const std::string& calendarId, const ParsedFeed& feed);
  void markFeedFailed(const std::string& accountId, const std::string& message);
};

template <typename Body>
ApiAnswer Service::Impl::inBatch(Body&& body) {
  std::scoped_lock guard(lock);
  try {
    Transaction tx(db);
    ApiAnswer answer = body();
    if (answer.status >= 400) {
      records.takeLoggedCount();
      return answer;
    }
    tx.commit();
    afterCommit();
    return answer;
  } catch (const std::exception& e) {
    records.takeLoggedCount();
    return internalError(e.what());
  }
}

}  // namespace elvane::server
