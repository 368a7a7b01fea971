// EntityStore: the client's in-memory mirror of the server's entity records.
//
// One store exists per signed-in shell. It holds one RecordMap per entity kind,
// the sync cursor, the sync status with its last error, and the set of ids that
// have an optimistic local change in flight. Two streams of changes meet here:
//
//   - pages of the server's change feed (applyChanges, from the sync engine);
//   - optimistic local changes made by mutations before the server answered
//     (optimistic, then settle once it has).
//
// While a local change to a record is in flight its id is pending: server
// changes to that id are held back ("deferred") and replayed, in arrival order,
// once the id is released by settle. A local change the server refused is rolled
// back first, so the held-back server copy wins; an accepted one is followed by
// the mutation applying the server's answer, which then lands last.
//
// Snapshots. Every operation publishes a new StoreState and then calls every
// listener exactly once (settle calls them twice when it replays held-back
// changes). A StoreState is cheap to copy and to keep: it refers to an immutable
// Entities holder, and every operation that touches the maps makes a new holder,
// so `a.entities != b.entities` (or a different `version`) tells an observer
// that lists derived from the maps must be rebuilt. The maps are persistent
// (record_map.h): publishing copies eight map handles, never a map, and a page
// of 500 changes makes one new holder and one notification.
//
//   EntityStore store;
//   Subscription sub = store.subscribe([&] { redraw(store.getState()); });
//   store.applyChanges({EntityChange::upsert("task", "t1", Json{{"id", "t1"}, {"title", "Pack"}})});
//   RecordValue t1 = store.getState().entities->task.find("t1");
//   // sub unsubscribes when it goes out of scope.
//
// A RecordValue from a map stays valid while the StoreState (or RecordMap) it
// came from is held; keep a Record (RecordMap::get) to keep one record.
//
// Everything runs on the UI thread; nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/entity_change.h"
#include "client/core/json.h"
#include "client/core/record_map.h"
#include "client/core/records.h"

namespace elvane {

// The eight maps, one per entity kind. `rule` holds the "trigger_rule" records;
// `other` holds every kind the client does not know.
struct Entities {
  RecordMap task;
  RecordMap event;
  RecordMap calendar;
  RecordMap dependency;
  RecordMap overlay;
  RecordMap account;
  RecordMap rule;
  RecordMap other;

  // The map a change record's `entity_type` selects: "trigger_rule" and "rule"
  // select `rule`, the name of any other map selects that map, anything else
  // selects `other`.
  RecordMap& forEntityType(std::string_view entityType);
  const RecordMap& forEntityType(std::string_view entityType) const;

  // The map of a kind (EntityKind::TriggerRule is `rule`).
  RecordMap& of(EntityKind kind);
  const RecordMap& of(EntityKind kind) const;
};

using PendingIds = std::set<std::string, std::less<>>;

// What observers read. Copying one copies two shared pointers and three short
// texts; what it refers to never changes.
struct StoreState {
  std::shared_ptr<const Entities> entities;
  std::optional<std::string> cursor;  // of the last applied sync page; none before the first and after reset
  std::string status = "idle";        // "idle", "syncing", "live", "offline"
  std::optional<std::string> error;   // the last failure's text, for the status line
  std::shared_ptr<const PendingIds> pending;
  std::uint64_t version = 0;  // rises by one with every published state

  bool isPending(std::string_view id) const { return pending->find(id) != pending->end(); }
};

// Some members of the state to replace together with EntityStore::set; the
// members left empty stay as they are.
struct StoreUpdate {
  std::optional<std::optional<std::string>> cursor;
  std::optional<std::string> status;
  std::optional<std::optional<std::string>> error;
};

// Undoes exactly what one optimistic change did, on the maps it is given.
using Rollback = std::function<void(Entities& maps)>;
// Makes an optimistic change on the maps it is given (whole new records only)
// and returns the rollback that undoes it.
using LocalChange = std::function<Rollback(Entities& maps)>;

class EntityStore;

// Keeps one listener subscribed; unsubscribes it when destroyed or reset.
// Outliving the store is harmless.
class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

  // Unsubscribes now (the listener is not called again, not even by a
  // notification that is under way).
  void reset();

 private:
  friend class EntityStore;
  struct Listeners;
  Subscription(std::weak_ptr<Listeners> listeners, std::uint64_t id);

  std::weak_ptr<Listeners> listeners_;
  std::uint64_t id_ = 0;
};

class EntityStore {
 public:
  EntityStore();
  EntityStore(const EntityStore&) = delete;
  EntityStore& operator=(const EntityStore&) = delete;
  ~EntityStore();

  const StoreState& getState() const { return state_; }

  // Adds a listener, called with no arguments after every operation that
  // changes state, in subscription order, before that operation returns.
  // A listener added during a notification is first called by the next one.
  [[nodiscard]] Subscription subscribe(std::function<void()> listener);

  // Replaces the given members at once (one notification).
  void set(const StoreUpdate& update);

  // Sets status and error together (error none unless given).
  void setStatus(std::string status, std::optional<std::string> error = std::nullopt);
  void setCursor(std::optional<std::string> cursor);

  // Empties every map and the held-back changes and clears the cursor. Status,
  // error, pending ids and the journal stay: local changes in flight remain
  // pending, and their rollbacks no longer touch the new maps.
  void reset();

  // Applies a page of changes in order as one batch (one new state, one
  // notification, also for an empty list). A change whose id is pending is held
  // back instead, whatever its kind; the ids held back are returned in order.
  std::vector<std::string> applyChanges(std::vector<EntityChange> changes);

  // Makes a local change now: runs change on the current maps, keeps the
  // rollback it returns under key (replacing an earlier entry with that key),
  // and adds ids to pending. One notification.
  void optimistic(const std::string& key, const std::vector<std::string>& ids, const LocalChange& change);

  // Ends the local change under key, in three steps:
  //   1. takes its entry; when success is false, runs its rollback, unless a
  //      reset() has replaced the maps the change was made on since;
  //   2. releases ids from pending (one notification);
  //   3. replays, in arrival order, the held-back changes whose id is no
  //      longer pending (one more notification when there are any).
  void settle(const std::string& key, const std::vector<std::string>& ids, bool success);

  // The number of changes currently held back.
  std::size_t deferredCount() const { return deferred_.size(); }

 private:
  struct JournalEntry {
    std::uint64_t generation;  // the maps' generation the change was made on
    Rollback rollback;
  };

  void publish(StoreState next);

  StoreState state_;
  std::shared_ptr<Subscription::Listeners> listeners_;
  std::map<std::string, JournalEntry, std::less<>> journal_;
  std::vector<EntityChange> deferred_;
  std::uint64_t generation_ = 0;  // rises with every reset: older rollbacks act on maps that are gone
};

}  // namespace elvane
