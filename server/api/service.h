// Service: everything the Elvane server does with its data, one operation per
// request of the API. It owns the database, keeps every change inside one
// transaction per request, appends each committed change to the change log
// and wakes the live streams after every committed batch.
//
// Operations answer an ApiAnswer (status and JSON body; a null body means an
// answer without content) and never throw: refusals are answers with an error
// body of `code`, `title`, `detail` and `errors`.
//
//   ServiceOptions options;  options.clock = [] { return fixedNow; };
//   Service service(Database::open(path), options);
//   std::string token = service.createToken("admin", {"write", "admin"});   // shown once
//   std::optional<Caller> who = service.authenticate(token);           // nothing for a wrong token
//   ApiAnswer me = service.me(*who);                                   // 200 {"user", "scopes"}
//   ApiAnswer made = service.createTask(Json{{"title", "Buy milk"}});  // 201 and the task
//
// The operations are written by resource, each beside its routes
// (server/api/<resource>/, api_routes.h); the nags' in server/jobs/. A new
// endpoint's operation is declared in its resource's own header, over the
// service's state (impl(), service_impl.h), as events/events.h does, and
// called from the routes file there: its folder is all it touches. The members
// below are the operations as the tests, benches and the fuzzer call them.
//
// Thread-safe: every operation takes the service's lock; feed fetches run
// outside it so one slow feed never stalls the other requests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/core/result.h"
#include "server/api/api_answer.h"
#include "server/api/quick_add/quick_add_line.h"
#include "server/store/database.h"
#include "server/calendars/ics_feed.h"
#include "server/store/record_store.h"
#include "server/api/request_values.h"
#include "server/calendars/time_values.h"
#include "server/jobs/nag_round.h"

namespace elvane::server {

struct Caller {
  std::int64_t tokenId = 0;
  std::vector<std::string> scopes;
  bool canWrite() const;
};

struct ServiceOptions {
  std::function<Millis()> clock = systemNow;
  // Time zone of a new user record ("UTC" when empty or unknown).
  std::string timeZone = "UTC";
  std::string displayName = "Elvane user";
  // How long the change log keeps a delete: a client whose cursor is older than that
  // starts again from nothing (410); every newer cursor stays good.
  Millis tombstoneRetention = 30 * kMillisPerDay;
  FeedLimits feedLimits;
  // How often linked calendar servers are read again (runCalendarUpkeep).
  Millis calendarRefresh = 5 * kMillisPerMinute;
  // Reads quick-add lines (quick_add_parser.h); without it quick add answers 503.
  QuickAddParser parseQuickAdd;
};

class Service {
 public:
  Service(Database db, ServiceOptions options);
  ~Service();

  // Tokens. The token text is returned once and never stored; only its digest is.
  std::string createToken(const std::string& label, const std::vector<std::string>& scopes);
  bool hasTokens();
  std::optional<Caller> authenticate(const std::string& token);

  // Idempotency: the stored answer of an earlier request with this key, if any.
  std::optional<ApiAnswer> replay(const Caller& caller, const std::string& key, const std::string& request);
  // Refuses a key reused for a different request.
  bool keyUsedElsewhere(const Caller& caller, const std::string& key, const std::string& request);
  void remember(const Caller& caller, const std::string& key, const std::string& request,
                const ApiAnswer& answer);

  // The commit hook: after every committed request each listener hears of it
  // (the live streams, the nag scheduler). When records changed, the generation,
  // a counter the live streams follow, was raised first. A listener runs on the
  // committing thread while the service holds its lock, so it must only hand
  // the news on (wake a thread, post to an event loop), never call back into the
  // service. Once unsubscribe returns, the listener is not running and never
  // runs again.
  struct Commit {
    std::uint64_t generation;
    bool recordsChanged;
  };
  using CommitListener = std::function<void(const Commit& commit)>;
  std::uint64_t generation();
  std::uint64_t subscribe(CommitListener listener);
  void unsubscribe(std::uint64_t subscription);

  // The API.
  ApiAnswer me(const Caller& caller);
  ApiAnswer patchMe(const Json& body);
  ApiAnswer sync(const Query& query);
  ApiAnswer listEvents(const Query& query);
  ApiAnswer getEvent(const std::string& id);
  ApiAnswer patchEvent(const std::string& id, const Query& query, const Json& body);
  ApiAnswer deleteEvent(const std::string& id, const Query& query);
  ApiAnswer patchOverlay(const std::string& eventId, const Json& body);
  ApiAnswer createTask(const Json& body);
  ApiAnswer completeTask(const std::string& id);
  ApiAnswer patchCalendar(const std::string& id, const Json& body);
  ApiAnswer setDefaultWriteTarget(const std::string& id);
  ApiAnswer createDependency(const Json& body);
  ApiAnswer patchDependency(const std::string& id, const Json& body);
  ApiAnswer createRule(const Json& body);
  ApiAnswer patchRule(const std::string& id, const Json& body);
  ApiAnswer deleteRule(const std::string& id);
  ApiAnswer testRule(const Json& body);
  ApiAnswer listAccounts();
  ApiAnswer connectAccount(const Json& body);
  ApiAnswer syncAccount(const std::string& id);
  ApiAnswer deleteAccount(const std::string& id);
  ApiAnswer listWrites();
  ApiAnswer decideWrite(const std::string& id, bool retry);
  ApiAnswer notificationSettings();
  ApiAnswer patchNotificationSettings(const Json& body);
  // Sends a test ping to the ntfy topic now and answers what ntfy said (ok, status, message).
  ApiAnswer testNotification();
  ApiAnswer search(const Query& query);
  ApiAnswer quickAdd(const Json& body);

  // Seeding and maintenance.
  // Fills a new database with two believable weeks around now; does nothing when data exists.
  bool seedDemo();
  // Gives a new database one calendar of its own ("Personal"); does nothing when calendars exist.
  bool seedStarter();
  // Drops every delete of the change log older than the retention (cursors from before them expire).
  void compactChangeLog(Millis retention);
  // Adds a timed event to a calendar stored on this server, as its owner would; the new event's id.
  std::string addEvent(const std::string& calendarId, const std::string& title, Millis start, Millis end);
  // Records a calendar write that failed, as a provider would report it.
  void recordFailedWrite(const std::string& eventId, const std::string& kind, const std::string& state,
                         const std::string& message);
  Millis now();
  // The work the database has done for this service so far (Database::workDone): what benchmarks
  // and tests of cost read, the same on every machine.
  std::int64_t databaseWork();
  // Sends the calendar writes still pending (after a restart, or once a calendar is back) and
  // reads again every CalDAV account not read for calendarRefresh. Run it on a timer.
  void runCalendarUpkeep();

  // Nags and the digest, sent by the NagScheduler (server/jobs/nag_scheduler.h).
  // What is due to go out now, where to, and when the next one falls due.
  NagRound dueNags();
  // Records what ntfy made of one of them; a sent ping's task gets its next ping planned.
  void recordNag(const DueNag& nag, const NtfyOutcome& outcome);

  // The service's state, for the operations written by resource (service_impl.h defines it).
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  class Batch;
  std::unique_ptr<Impl> impl_;
};

}  // namespace elvane::server
