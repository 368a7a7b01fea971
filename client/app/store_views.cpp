/*
 * Works out the lists, counts and flags that the shell's screens share, in one pass over the
 * dependencies and one over the accounts. DerivedStoreViews::of compares its three inputs with
 * those of the previous call and runs deriveStoreViews only on a difference.
 */
#include "client/app/store_views.h"

#include "client/core/records.h"

namespace elvane::app {

StoreViews deriveStoreViews(const Entities& entities, std::optional<bool> ntfyConfigured,
                            const std::string& selectedEventId) {
  StoreViews views;
  views.steps = screens::gettingStartedSteps(entities.account, entities.calendar, ntfyConfigured);
  views.stepsNotDone = screens::stepsNotDone(views.steps);
  views.requiredStepsDone = screens::requiredStepsDone(views.steps);
  for (const RecordMap::Entry& dep : entities.dependency) {
    if (textOr(*dep.record, "state") == "orphaned") views.orphans.push_back(dep.record);
    // Orphans are collected before this check, so they don't depend on a selection.
    if (selectedEventId.empty()) continue;
    RecordValue anchor = pathField(*dep.record, {"anchor", "event_id"});
    if (anchor.isText() && anchor.text() == selectedEventId) {
      views.depsOfSelected.push_back(dep.record);
    }
  }
  for (const RecordMap::Entry& account : entities.account) {
    if (textOr(*account.record, "status") != "active") views.accountNotActive = true;
  }
  return views;
}

const StoreViews& DerivedStoreViews::of(const std::shared_ptr<const Entities>& entities,
                                        std::optional<bool> ntfyConfigured, const std::string& selectedEventId) {
  // Entities are compared by address, not content, so a change must arrive as a new object;
  // holding entities_ keeps the old address from being reused.
  if (entities_ && entities == entities_ && ntfyConfigured == ntfyConfigured_ &&
      selectedEventId == selectedEventId_) {
    return views_;
  }
  entities_ = entities;
  ntfyConfigured_ = ntfyConfigured;
  selectedEventId_ = selectedEventId;
  views_ = deriveStoreViews(*entities, ntfyConfigured, selectedEventId);
  return views_;
}

}  // namespace elvane::app
