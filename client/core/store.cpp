/*
 * Holds client state as replaceable snapshots and tells listeners after each replacement. A
 * mutating operation builds the next StoreState aside, copying the Entities holder first when
 * records change, and hands it to publish, the one place where state_ is replaced after
 * construction. A change to a pending id is parked in deferred_ by applyChanges and goes through
 * applyChanges again when settle releases the id. The journal carries each optimistic rollback
 * from optimistic to settle, and generation_ ties it to the maps it was made on. Listeners run
 * inside publish and may call back in, so bookkeeping they could touch is finished before
 * publishing.
 */
#include "client/core/store.h"

#include <utility>

namespace elvane {

namespace {

// A template so that the const and non-const overloads share one table: Maps deduces as const
// Entities for the const one, and auto& then yields a const map.
template <typename Maps>
auto& mapFor(Maps& maps, std::string_view entityType) {
  if (entityType == "task") return maps.task;
  if (entityType == "event") return maps.event;
  if (entityType == "calendar") return maps.calendar;
  if (entityType == "dependency") return maps.dependency;
  if (entityType == "overlay") return maps.overlay;
  if (entityType == "account") return maps.account;
  if (entityType == "trigger_rule" || entityType == "rule") return maps.rule;
  return maps.other;
}

template <typename Maps>
auto& mapOf(Maps& maps, EntityKind kind) {
  switch (kind) {
    case EntityKind::Task:
      return maps.task;
    case EntityKind::Event:
      return maps.event;
    case EntityKind::Calendar:
      return maps.calendar;
    case EntityKind::Dependency:
      return maps.dependency;
    case EntityKind::Overlay:
      return maps.overlay;
    case EntityKind::Account:
      return maps.account;
    case EntityKind::TriggerRule:
      return maps.rule;
    case EntityKind::Other:
      break;
  }
  // Reached by Other and by a value no case matches, so a caller gets a map whatever kind it
  // passes.
  return maps.other;
}

}  // namespace

RecordMap& Entities::of(EntityKind kind) { return mapOf(*this, kind); }

const RecordMap& Entities::of(EntityKind kind) const { return mapOf(*this, kind); }

RecordMap& Entities::forEntityType(std::string_view entityType) { return mapFor(*this, entityType); }

const RecordMap& Entities::forEntityType(std::string_view entityType) const {
  return mapFor(*this, entityType);
}

// The listeners live in a block of their own so that a Subscription can outlive
// the store and a listener can unsubscribe (itself or others) while being called.
struct Subscription::Listeners {
  // Held through shared_ptr so that publish can keep a function alive while it runs, even if the
  // call erases its own entry.
  std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> byId;  // ids rise in subscription order
  std::uint64_t nextId = 1;
};

Subscription::Subscription(std::weak_ptr<Listeners> listeners, std::uint64_t id)
    : listeners_(std::move(listeners)), id_(id) {}

// The source is left with no block and id 0, so its destructor unsubscribes nothing; real ids
// start at 1.
Subscription::Subscription(Subscription&& other) noexcept
    : listeners_(std::move(other.listeners_)), id_(std::exchange(other.id_, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  // Without this check a self-move would reach reset() and unsubscribe the listener it is meant to
  // keep.
  if (this == &other) return *this;
  reset();
  listeners_ = std::move(other.listeners_);
  id_ = std::exchange(other.id_, 0);
  return *this;
}

Subscription::~Subscription() { reset(); }

void Subscription::reset() {
  // The lock fails once the block is gone with its store, and there is then nothing to erase.
  if (auto listeners = listeners_.lock()) listeners->byId.erase(id_);
  listeners_.reset();
  id_ = 0;
}

// Both holders start empty but never null, because later operations and isPending dereference them
// unchecked.
EntityStore::EntityStore() : listeners_(std::make_shared<Subscription::Listeners>()) {
  state_.entities = std::make_shared<const Entities>();
  state_.pending = std::make_shared<const PendingIds>();
}

EntityStore::~EntityStore() = default;

Subscription EntityStore::subscribe(std::function<void()> listener) {
  std::uint64_t id = listeners_->nextId++;
  listeners_->byId.emplace(id, std::make_shared<std::function<void()>>(std::move(listener)));
  return Subscription(listeners_, id);
}

void EntityStore::publish(StoreState next) {
  // Counted from state_, not from next: reset passes a fresh state with version 0, and after
  // version 7 it must still publish 8.
  next.version = state_.version + 1;
  state_ = std::move(next);

  // Call the listeners subscribed now, skipping any that unsubscribe meanwhile.
  std::shared_ptr<Subscription::Listeners> listeners = listeners_;
  // Ids are copied because a listener may change byId during the loop. With 1, 2 and 3 subscribed,
  // if listener 1 drops 2 and adds 4, this round calls 1 and 3 only.
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners->byId.size());
  for (const auto& [id, fn] : listeners->byId) ids.push_back(id);
  for (std::uint64_t id : ids) {
    auto it = listeners->byId.find(id);
    if (it == listeners->byId.end()) continue;
    std::shared_ptr<std::function<void()>> fn = it->second;
    (*fn)();
  }
}

void EntityStore::set(const StoreUpdate& update) {
  StoreState next = state_;
  // The outer optional says whether to replace the member, the inner one is the new value, so an
  // engaged outer holding an empty inner clears the cursor.
  if (update.cursor) next.cursor = *update.cursor;
  if (update.status) next.status = *update.status;
  if (update.error) next.error = *update.error;
  publish(std::move(next));
}

void EntityStore::setStatus(std::string status, std::optional<std::string> error) {
  StoreState next = state_;
  next.status = std::move(status);
  next.error = std::move(error);
  publish(std::move(next));
}

void EntityStore::setCursor(std::optional<std::string> cursor) {
  StoreState next = state_;
  next.cursor = std::move(cursor);
  publish(std::move(next));
}

void EntityStore::reset() {
  deferred_.clear();
  // Journal entries made before this point now carry an older generation, so settle drops them
  // without running their rollback.
  ++generation_;
  StoreState next;
  next.entities = std::make_shared<const Entities>();
  next.status = state_.status;
  next.error = state_.error;
  next.pending = state_.pending;
  publish(std::move(next));
}

std::vector<std::string> EntityStore::applyChanges(std::vector<EntityChange> changes) {
  std::vector<std::string> heldBack;
  auto maps = std::make_shared<Entities>(*state_.entities);
  for (EntityChange& change : changes) {
    if (state_.isPending(change.id)) {
      // The id must be copied before the next line moves the change away. Two held changes to one
      // id list it twice.
      heldBack.push_back(change.id);
      deferred_.push_back(std::move(change));
      continue;
    }
    RecordMap& map = maps->forEntityType(change.entityType);
    if (change.isDelete) {
      map.erase(change.id);
      continue;
    }
    map.put(change.id, std::move(change.data));
  }
  StoreState next = state_;
  next.entities = std::move(maps);
  publish(std::move(next));
  return heldBack;
}

void EntityStore::optimistic(const std::string& key, const std::vector<std::string>& ids,
                             const LocalChange& change) {
  auto maps = std::make_shared<Entities>(*state_.entities);
  Rollback rollback = change(*maps);
  // Stored before publishing, so a listener that settles this key during the notification finds
  // its rollback.
  journal_.insert_or_assign(key, JournalEntry{generation_, std::move(rollback)});

  auto pending = std::make_shared<PendingIds>(*state_.pending);
  pending->insert(ids.begin(), ids.end());

  StoreState next = state_;
  next.entities = std::move(maps);
  next.pending = std::move(pending);
  publish(std::move(next));
}

void EntityStore::settle(const std::string& key, const std::vector<std::string>& ids, bool success) {
  // 1. Take the journal entry; a refusal rolls the change back, unless a reset
  //    has replaced the maps it was made on since.
  auto maps = std::make_shared<Entities>(*state_.entities);
  if (auto it = journal_.find(key); it != journal_.end()) {
    JournalEntry entry = std::move(it->second);
    journal_.erase(it);
    // The rollback works on the copy made above, so observers see the undone records and the
    // released ids in the same new state.
    if (!success && entry.rollback && entry.generation == generation_) entry.rollback(*maps);
  }

  // 2. Release the ids.
  auto pending = std::make_shared<PendingIds>(*state_.pending);
  for (const std::string& id : ids) pending->erase(id);

  StoreState next = state_;
  next.entities = std::move(maps);
  next.pending = std::move(pending);
  publish(std::move(next));

  // 3. Replay what was held back for ids that are no longer pending, in arrival order.
  std::vector<EntityChange> released;
  std::vector<EntityChange> kept;
  for (EntityChange& change : deferred_) {
    (state_.isPending(change.id) ? kept : released).push_back(std::move(change));
  }
  // Put back before the replay, because applyChanges notifies listeners, and a change they cause
  // to be held back must land in the list that stays.
  deferred_ = std::move(kept);
  if (!released.empty()) applyChanges(std::move(released));
}

}  // namespace elvane
