/*
 * Pins down how EntityStore publishes state and how local changes and server changes to the same
 * record are kept apart. Server changes go in through applyChanges as one batch, and each batch
 * publishes a new snapshot to the subscribers while older snapshots stay as they were. A local
 * change made with optimistic marks its ids as pending, and server changes for those ids are held
 * back until settle releases them. On refusal settle first runs the rollback that the change
 * returned, and then the held changes are replayed. Most tests read the result from getState or
 * from an Observer, which keeps the state seen at each notification.
 */
#include "client/core/store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace elvane {
namespace {

Json taskRecord(const std::string& id, const std::string& status = "open") {
  return Json{{"id", id}, {"title", "Task " + id}, {"status", status}};
}

// Lists ids in the map's own iteration order, so the expectations built on it fix that order as
// well as the contents. Each id is copied into a string that does not depend on the map.
std::vector<std::string> idsOf(const RecordMap& map) {
  std::vector<std::string> ids;
  for (const RecordMap::Entry& entry : map) ids.emplace_back(entry.id);
  return ids;
}

// Counts notifications and remembers the state each one saw.
struct Observer {
  // The callback captures this and the store by reference, so an Observer must stay where it was
  // built and must not be notified after the store is gone.
  explicit Observer(EntityStore& store)
      : subscription(store.subscribe([this, &store] { seen.push_back(store.getState()); })) {}
  // Declared before the subscription so that it is destroyed after it: the callback never writes
  // to a dead vector.
  std::vector<StoreState> seen;
  Subscription subscription;
};

// A local change that replaces one task's status and puts the old record back.
LocalChange setTaskStatus(const std::string& id, const std::string& status) {
  // The id and status are captured by value because the returned function runs after this call has
  // ended.
  return [id, status](Entities& maps) -> Rollback {
    Record old = maps.task.get(id);
    // With no such record there is nothing to change, and the empty Rollback says there is nothing
    // to undo.
    if (!old) return {};
    // The change is made on a copy and put back whole; old stays untouched, which is what lets the
    // rollback and earlier snapshots keep using it.
    Json copy = old.toJson();
    copy["status"] = status;
    maps.task.put(id, copy);
    // The rollback owns its handle on the old record, so it can restore it however late the
    // refusal comes. It works on the maps it is given, not on the ones captured at the time of the
    // change.
    return [id, old](Entities& back) { back.task.put(id, old); };
  };
}

TEST(EntityStoreTest, StartsEmptyAndIdle) {
  EntityStore store;
  const StoreState& state = store.getState();
  EXPECT_EQ(state.status, "idle");
  EXPECT_FALSE(state.cursor.has_value());
  EXPECT_FALSE(state.error.has_value());
  EXPECT_TRUE(state.pending->empty());
  EXPECT_TRUE(state.entities->task.empty());
}

TEST(EntityStoreTest, EntityTypesSelectTheirMaps) {
  struct Case {
    const char* entityType;
    // A pointer to member lets a row name the expected map without having a store yet.
    RecordMap Entities::*map;
  };
  const Case cases[] = {
      {"task", &Entities::task},
      {"event", &Entities::event},
      {"calendar", &Entities::calendar},
      {"dependency", &Entities::dependency},
      {"overlay", &Entities::overlay},
      {"account", &Entities::account},
      {"trigger_rule", &Entities::rule},
      {"rule", &Entities::rule},
      {"other", &Entities::other},
      {"reminder", &Entities::other},
      {"", &Entities::other},
      {"Task", &Entities::other},
  };
  for (const Case& c : cases) {
    // A new store for each row, so that a total of one below proves the record went into the
    // expected map and into no other.
    EntityStore store;
    store.applyChanges({EntityChange::upsert(c.entityType, "x", Json{{"id", "x"}})});
    const Entities& maps = *store.getState().entities;
    EXPECT_TRUE((maps.*c.map).contains("x")) << c.entityType;
    // Comparing addresses shows that lookup by type name gives the very same map that applyChanges
    // wrote to. Both "trigger_rule" and "rule" lead to the rule map, while unknown names and a
    // different case, such as "Task", end up in other.
    EXPECT_EQ(&maps.forEntityType(c.entityType), &(maps.*c.map)) << c.entityType;
    std::size_t total = maps.task.size() + maps.event.size() + maps.calendar.size() + maps.dependency.size() +
                        maps.overlay.size() + maps.account.size() + maps.rule.size() + maps.other.size();
    EXPECT_EQ(total, 1u) << c.entityType;
  }
}

TEST(EntityStoreTest, KindsNameTheirMaps) {
  Entities maps;
  for (EntityKind kind : kEntityKinds) {
    // The name of a kind must lead back to the map of that kind; a new kind whose name
    // forEntityType does not know would fail here.
    EXPECT_EQ(&maps.of(kind), &maps.forEntityType(entityKindName(kind))) << entityKindName(kind);
  }
}

TEST(EntityStoreTest, ApplyChangesIsOneBatchWithOneNotification) {
  EntityStore store;
  Observer observer(store);
  std::vector<EntityChange> page;
  for (int i = 0; i < 500; ++i)
    page.push_back(
        EntityChange::upsert("task", "t" + std::to_string(i), taskRecord("t" + std::to_string(i))));
  // Taken before the batch and compared afterwards, to show that publishing builds new entities
  // instead of changing the ones already handed out.
  StoreState before = store.getState();

  EXPECT_TRUE(store.applyChanges(std::move(page)).empty());

  // An assertion rather than an expectation, because the next lines index the first element.
  ASSERT_EQ(observer.seen.size(), 1u);
  EXPECT_EQ(observer.seen[0].entities->task.size(), 500u);
  EXPECT_NE(observer.seen[0].entities, before.entities);
  EXPECT_TRUE(before.entities->task.empty()) << "an earlier snapshot must not change";
  EXPECT_EQ(observer.seen[0].version, before.version + 1);
  // Untouched kinds are the very same maps: nothing was copied for them.
  EXPECT_TRUE(observer.seen[0].entities->event.sameContentsAs(before.entities->event));
}

TEST(EntityStoreTest, UpsertReplacesWholeRecordAndDeleteRemoves) {
  EntityStore store;
  // Changes apply in batch order, so the second upsert of "a" wins. It replaces the record instead
  // of merging into it: "notes" is gone afterwards.
  store.applyChanges({EntityChange::upsert("task", "a", Json{{"id", "a"}, {"title", "Old"}, {"notes", "n"}}),
                      EntityChange::upsert("task", "b", taskRecord("b")),
                      EntityChange::upsert("task", "a", Json{{"id", "a"}, {"title", "New"}})});
  const RecordMap& tasks = store.getState().entities->task;
  EXPECT_EQ(*tasks.find("a"), (Json{{"id", "a"}, {"title", "New"}}));
  EXPECT_EQ(idsOf(tasks), (std::vector<std::string>{"a", "b"}));

  // The same kind of change written field by field: type, id, the deletion flag and no record.
  store.applyChanges({{"task", "a", true, nullptr}});
  // The map is fetched again because the batch published new entities; tasks refers to the
  // previous ones.
  EXPECT_EQ(idsOf(store.getState().entities->task), (std::vector<std::string>{"b"}));
}

TEST(EntityStoreTest, EmptyBatchAndMissingDeleteStillPublish) {
  EntityStore store;
  Observer observer(store);
  EXPECT_TRUE(store.applyChanges({}).empty());
  store.applyChanges({EntityChange::remove("task", "nope")});
  ASSERT_EQ(observer.seen.size(), 2u);
  // Even a batch that alters nothing publishes a fresh entities object, so a different pointer
  // does not prove different contents.
  EXPECT_NE(observer.seen[0].entities, observer.seen[1].entities);
  EXPECT_TRUE(observer.seen[1].entities->task.empty());
}

TEST(EntityStoreTest, StatusAndCursorEachNotifyOnce) {
  EntityStore store;
  Observer observer(store);
  store.setStatus("offline", "sync failed: 500");
  EXPECT_EQ(store.getState().error, "sync failed: 500");
  store.setStatus("syncing");
  EXPECT_FALSE(store.getState().error.has_value()) << "a status without error clears it";
  store.setCursor("c1");
  EXPECT_EQ(store.getState().cursor, "c1");
  // One call sets three fields and notifies once. Together with two setStatus calls and one
  // setCursor call that makes the four notifications counted below.
  store.set({.cursor = std::optional<std::string>(), .status = "live", .error = std::nullopt});
  EXPECT_FALSE(store.getState().cursor.has_value());
  EXPECT_EQ(store.getState().status, "live");
  EXPECT_EQ(observer.seen.size(), 4u);
}

TEST(EntityStoreTest, PendingIdsHoldBackServerChangesOfAnyKind) {
  EntityStore store;
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T"))});
  store.optimistic("K", {"T"}, setTaskStatus("T", "completed"));
  ASSERT_TRUE(store.getState().isPending("T"));

  // The id alone decides: a change of another kind with that id is held back too.
  std::vector<std::string> held =
      store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T", "server")),
                          EntityChange::upsert("calendar", "C", Json{{"id", "C"}}),
                          EntityChange::upsert("event", "T", Json{{"id", "T"}})});
  // One id is returned for each held change, in batch order and with duplicates kept: the task and
  // the event both carry "T", while the calendar passes through.
  EXPECT_EQ(held, (std::vector<std::string>{"T", "T"}));
  EXPECT_EQ((*store.getState().entities->task.find("T"))["status"], "completed");
  EXPECT_TRUE(store.getState().entities->calendar.contains("C"));
  EXPECT_FALSE(store.getState().entities->event.contains("T"));
  EXPECT_EQ(store.deferredCount(), 2u);
}

// The store-level half of completing a task while a sync page holding it
// arrives: the answer (or the rollback) and the replay, in that order.
TEST(EntityStoreTest, SettleRollsBackOnRefusalThenReplaysHeldChanges) {
  struct Case {
    const char* name;
    bool success;
    const char* statusAfterSettle;  // before the mutation applies any answer
    int notifications;
  };
  const Case cases[] = {
      {"accepted", true, "server", 2},
      {"refused", false, "server", 2},
  };
  for (const Case& c : cases) {
    EntityStore store;
    store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T"))});
    store.optimistic("K", {"T"}, setTaskStatus("T", "completed"));
    store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T", "server"))});

    // Subscribed only now, so the notifications counted are those of settle alone: one for the
    // settled state and one for the replay.
    Observer observer(store);
    store.settle("K", {"T"}, c.success);
    EXPECT_EQ(observer.seen.size(), static_cast<std::size_t>(c.notifications)) << c.name;
    // The first notification shows the settled (or rolled back) state before the replay.
    EXPECT_EQ((*observer.seen[0].entities->task.find("T"))["status"], c.success ? "completed" : "open")
        << c.name;
    // The id is already released in the first notification, before the replay; otherwise the
    // replayed change would be held back again.
    EXPECT_FALSE(observer.seen[0].isPending("T")) << c.name;
    EXPECT_EQ((*store.getState().entities->task.find("T"))["status"], c.statusAfterSettle) << c.name;
    EXPECT_EQ(store.deferredCount(), 0u) << c.name;
  }
}

TEST(EntityStoreTest, HeldDeleteIsAppliedAfterSettle) {
  EntityStore store;
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T"))});
  store.optimistic("K", {"T"}, setTaskStatus("T", "completed"));
  store.applyChanges({EntityChange::remove("task", "T")});
  // The delete is only held so far. Settling with success keeps the local change for one step and
  // then removes the record.
  EXPECT_TRUE(store.getState().entities->task.contains("T"));
  store.settle("K", {"T"}, true);
  EXPECT_FALSE(store.getState().entities->task.contains("T"));
}

TEST(EntityStoreTest, PendingIsASetSoTheFirstSettleReleasesTheId) {
  EntityStore store;
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T"))});
  store.optimistic("K1", {"T"}, setTaskStatus("T", "a"));
  store.optimistic("K2", {"T"}, setTaskStatus("T", "b"));
  // Held because of both changes, but pending ids are not counted per key: settling K1 alone
  // releases "T" and replays this record over the local status "b".
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T", "server"))});

  store.settle("K1", {"T"}, true);
  EXPECT_FALSE(store.getState().isPending("T"));
  EXPECT_EQ((*store.getState().entities->task.find("T"))["status"], "server");

  Observer observer(store);
  store.settle("K2", {"T"}, true);
  // K2 still notifies once for its own settling, but the held change was already used up by K1.
  EXPECT_EQ(observer.seen.size(), 1u) << "nothing left to replay";
}

TEST(EntityStoreTest, SettleWithoutJournalEntryOnlyReleasesAndReplays) {
  EntityStore store;
  // A change that does nothing still marks its ids as pending.
  store.optimistic("K", {"T"}, [](Entities&) -> Rollback { return {}; });
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T"))});
  // No change was made under this key, so even a refusal has nothing to roll back; the ids passed
  // in are released all the same.
  store.settle("other-key", {"T"}, false);
  EXPECT_FALSE(store.getState().isPending("T"));
  EXPECT_TRUE(store.getState().entities->task.contains("T"));
}

TEST(EntityStoreTest, ResetEmptiesMapsAndDeferredButKeepsPendingAndStatus) {
  EntityStore store;
  store.setStatus("syncing");
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T")),
                      EntityChange::upsert("calendar", "C", Json{{"id", "C"}})});
  store.setCursor("c9");
  store.optimistic("K", {"T"}, setTaskStatus("T", "completed"));
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T", "held"))});

  // The maps, the cursor and the held changes go. Pending ids stay, because the local change is
  // still waiting for its answer and must go on holding back server changes for "T".
  store.reset();
  const StoreState& state = store.getState();
  EXPECT_TRUE(state.entities->task.empty());
  EXPECT_TRUE(state.entities->calendar.empty());
  EXPECT_FALSE(state.cursor.has_value());
  EXPECT_EQ(state.status, "syncing");
  EXPECT_TRUE(state.isPending("T"));
  EXPECT_EQ(store.deferredCount(), 0u);

  // The full sync brings T again (held back: still pending); the refusal's
  // rollback belongs to the old maps and must not put the old T into the new ones.
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T", "fresh"))});
  store.settle("K", {"T"}, false);
  EXPECT_EQ((*store.getState().entities->task.find("T"))["status"], "fresh");
}

TEST(EntityStoreTest, ARefusalAfterAResetLeavesTheNewMapsAlone) {
  EntityStore store;
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T"))});
  store.optimistic("K", {"T"}, setTaskStatus("T", "completed"));
  store.reset();
  // Nothing of T has come back since the reset: the rollback has nothing to restore it into.
  store.settle("K", {"T"}, false);
  EXPECT_FALSE(store.getState().entities->task.contains("T"));
  EXPECT_FALSE(store.getState().isPending("T"));
}

TEST(EntityStoreTest, SubscriptionEndsWithItsHandle) {
  EntityStore store;
  int calls = 0;
  {
    Subscription sub = store.subscribe([&] { ++calls; });
    store.setCursor("a");
    // Moving the handle carries the subscription along: "b" is still counted. Both handles end
    // with the scope, so "c" is not, which leaves two calls.
    Subscription moved = std::move(sub);
    store.setCursor("b");
  }
  store.setCursor("c");
  EXPECT_EQ(calls, 2);
}

TEST(EntityStoreTest, ListenersRunInOrderAndMayUnsubscribeDuringNotification) {
  EntityStore store;
  std::vector<std::string> calls;
  // Declared before the first listener, whose callback refers to it, and filled in afterwards.
  Subscription second;
  Subscription first = store.subscribe([&] {
    calls.push_back("first");
    second.reset();  // the second listener must not be called any more, not even now
  });
  second = store.subscribe([&] { calls.push_back("second"); });
  Subscription third = store.subscribe([&] { calls.push_back("third"); });
  store.setCursor("x");
  // Dropping a listener in the middle of a round must not make the round skip the one behind it.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
}

TEST(EntityStoreTest, SubscriptionMayOutliveTheStore) {
  Subscription sub;
  {
    EntityStore store;
    sub = store.subscribe([] {});
  }
  // Releasing the handle after its store has been destroyed must do nothing.
  sub.reset();
  SUCCEED();
}

// Records are held for long: the room a growing object or list keeps for more
// members is given back when the record is stored, also in nested values.
TEST(EntityStoreTest, StoredRecordsKeepNoSpareRoom) {
  Json record = Json::object();
  Json tags = Json::array();
  for (int i = 0; i < 21; ++i) {
    record["field_" + std::to_string(i)] = i;
    tags.push_back("tag");
  }
  record["tags"] = std::move(tags);
  // Copied before the record is moved into the store, for the comparison of contents.
  const Json expected = record;

  EntityStore store;
  store.applyChanges({EntityChange::upsert("task", "T", std::move(record))});
  // The 44 values are the object, its 21 numbers, the tags array and its 21 strings. The expected
  // size is 32 + 528 + 1 + 63 = 624 bytes, so field names take no room in this block and any spare
  // capacity would show.
  Record stored = store.getState().entities->task.get("T");
  EXPECT_EQ(*stored, expected);
  // One block: the header, 12 bytes for each of the 44 values, and the text (the id, then 21 "tag").
  EXPECT_EQ(stored.byteSize(), 32u + 44u * 12u + 1u + 21u * 3u);
}

TEST(EntityStoreTest, OptimisticChangeReplacesWholeRecordsOnly) {
  EntityStore store;
  store.applyChanges({EntityChange::upsert("task", "T", taskRecord("T"))});
  StoreState before = store.getState();
  // Keeps hold of the record itself, next to the snapshot, so that a change made in place would be
  // seen through either.
  RecordValue oldRecord = before.entities->task.find("T");
  store.optimistic("K", {"T"}, setTaskStatus("T", "completed"));
  EXPECT_EQ((*oldRecord)["status"], "open") << "the old record object is never modified";
  EXPECT_EQ((*before.entities->task.find("T"))["status"], "open");
  EXPECT_EQ((*store.getState().entities->task.find("T"))["status"], "completed");
}

}  // namespace
}  // namespace elvane
