/*
 * Fills one entity store by hand and asks a single DerivedStoreViews for its views repeatedly,
 * first with the same sources, then with the flag flipped, then with another selected event id.
 */
#include "client/app/store_views.h"

#include <gtest/gtest.h>

#include "client/core/records.h"

namespace elvane::app {
namespace {

TEST(StoreViewsTest, DerivedOncePerChangeOfTheStoreTheFlagOrTheSelection) {
  auto entities = std::make_shared<Entities>();
  entities->account.put("a1", Json{{"id", "a1"}, {"status", "reauth_required"}});
  entities->calendar.put("c1", Json{{"id", "c1"}, {"read_enabled", true}});
  entities->dependency.put("d1", Json{{"id", "d1"}, {"state", "orphaned"}, {"anchor", {{"event_id", "e1"}}}});
  entities->dependency.put("d2", Json{{"id", "d2"}, {"state", "active"}, {"anchor", {{"event_id", "e1"}}}});
  entities->dependency.put("d3", Json{{"id", "d3"}, {"state", "active"}, {"anchor", {{"event_id", "e2"}}}});
  std::shared_ptr<const Entities> state = entities;

  DerivedStoreViews derived;
  const StoreViews& views = derived.of(state, false, "e1");
  EXPECT_TRUE(views.requiredStepsDone);
  // With the flag false two steps are open; the later call with true expects one, so the flag
  // settles exactly one step.
  EXPECT_EQ(views.stepsNotDone, 2);
  ASSERT_EQ(views.orphans.size(), 1u);
  EXPECT_EQ(views.orphans[0], state->dependency.get("d1"));  // the store's record, not a copy
  // d1 counts although it is orphaned, because its anchor is e1 too; d3 is anchored to e2 and
  // stays out.
  ASSERT_EQ(views.depsOfSelected.size(), 2u);
  EXPECT_EQ(recordId(*views.depsOfSelected[1]), "d2");
  EXPECT_TRUE(views.accountNotActive);

  const StoreViews* first = &views;
  // Copied, since views is a reference into derived.
  std::vector<Record> orphans = views.orphans;
  EXPECT_EQ(derived.of(state, false, "e1").orphans, orphans);  // same sources: nothing derived again
  EXPECT_EQ(&derived.of(state, false, "e1"), first);
  EXPECT_EQ(derived.of(state, true, "e1").stepsNotDone, 1);
  EXPECT_EQ(derived.of(state, true, "e2").depsOfSelected.size(), 1u);
  EXPECT_TRUE(derived.of(state, true, "").depsOfSelected.empty());
}

}  // namespace
}  // namespace elvane::app
