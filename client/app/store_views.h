// StoreViews: what the shell's screens are given that is derived from the
// store, worked out once per change of the store (or of the ntfy flag or the
// selected event) instead of on every render.
//
//   DerivedStoreViews derived;
//   const StoreViews& v = derived.of(state.entities, ntfyConfigured, selectedId);
//   tasksView({.tasks = entities.task, .orphans = v.orphans, …});
//
// Lists hold the store's records (shared, never copied) in store order. The
// calendars, tasks and events by id are the store's own maps (RecordMap).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/record_map.h"
#include "client/core/store.h"
#include "client/screens/getting_started.h"

namespace elvane::app {

struct StoreViews {
  std::vector<screens::GettingStartedStep> steps;  // the checklist, in its order
  int stepsNotDone = 0;
  bool requiredStepsDone = false;
  std::vector<Record> orphans;         // dependencies whose `state` is "orphaned"
  std::vector<Record> depsOfSelected;  // dependencies whose anchor.event_id is the selected event, any state
  bool accountNotActive = false;       // an account whose `status` is not "active"
};

StoreViews deriveStoreViews(const Entities& entities, std::optional<bool> ntfyConfigured,
                            const std::string& selectedEventId);

// Keeps the last derivation and derives again only when a source changed.
class DerivedStoreViews {
 public:
  const StoreViews& of(const std::shared_ptr<const Entities>& entities, std::optional<bool> ntfyConfigured,
                       const std::string& selectedEventId);

 private:
  std::shared_ptr<const Entities> entities_;
  std::optional<bool> ntfyConfigured_;
  std::string selectedEventId_;
  StoreViews views_;
};

}  // namespace elvane::app
