/*
 * Checks a map of records that iterates in insertion order and whose copies serve as snapshots.
 * Entries are put, replaced and erased while earlier copies are kept, and each copy must go on
 * reading as it did when it was taken. The tests compare the map with a plain vector of ids and
 * versions, and ask changesSince() for the difference between a map and the copy it grew apart
 * from.
 */
#include "client/core/record_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/core/records.h"

namespace elvane {
namespace {

// What a map should hold: ids with a version each, in first-insertion order.
using Model = std::vector<std::pair<std::string, int>>;

// Reads the map by iteration alone, so the result shows order as well as content. A record without
// "v" gives -1, which no step number equals.
Model contentsOf(const RecordMap& map) {
  Model out;
  for (const RecordMap::Entry& entry : map) {
    EXPECT_EQ(entry.id, entry.record.id());
    out.emplace_back(std::string(entry.id), static_cast<int>(intOr(*entry.record, "v", -1)));
  }
  return out;
}

TEST(RecordMapTest, KeepsFirstInsertionOrder) {
  RecordMap map;
  for (const char* id : {"c", "a", "b"}) map.put(id, Json{{"id", id}});
  map.put("a", Json{{"id", "a"}, {"v", 2}});  // replacing keeps the place
  map.erase("c");
  map.put("c", Json{{"id", "c"}});  // deleted and inserted again: to the end

  std::vector<std::string> order;
  for (const RecordMap::Entry& entry : map) order.emplace_back(entry.id);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(map.find("a")["v"], 2);
  EXPECT_FALSE(map.find("zzz"));
  EXPECT_FALSE(map.erase("zzz"));
  EXPECT_EQ(map.size(), 3u);
}

// Random puts, replacements and removals against a plain model, keeping a
// snapshot (and what it held) every few steps: the index grows many times,
// the order array is compacted, and every snapshot still reads as it did.
TEST(RecordMapTest, SnapshotsStayValidAcrossGrowthAndCompaction) {
  // The fixed seed makes each run take the same steps, so a failure can be repeated.
  std::mt19937 random(3);
  RecordMap map;
  Model model;
  std::vector<std::pair<RecordMap, Model>> snapshots;
  for (int step = 0; step < 6000; ++step) {
    int choice = static_cast<int>(random() % 10);
    // Grow for a while, then shrink hard (compaction), then grow again.
    bool shrinking = step > 2500 && step < 4000;
    // Out of ten choices, three erase, two replace and five insert, a gain of about one entry in
    // five steps. While shrinking, nine erase and one inserts, which soon brings the map close to
    // empty. An empty model always inserts, since the other branches take a remainder by its size.
    if (!model.empty() && (choice < 3 || (shrinking && choice < 9))) {
      std::size_t at = random() % model.size();
      std::string id = model[at].first;
      EXPECT_TRUE(map.erase(id)) << step;
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (!model.empty() && choice < 5) {
      std::size_t at = random() % model.size();
      model[at].second = step;
      map.put(model[at].first, Json{{"id", model[at].first}, {"v", step}});
    } else {
      std::string id = "id" + std::to_string(random() % 100000);
      // The random id may already be present. Then the put is a replacement, and the model must
      // keep the entry's place too.
      auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == id; });
      if (it != model.end()) {
        it->second = step;
      } else {
        model.emplace_back(id, step);
      }
      map.put(id, Json{{"id", id}, {"v", step}});
    }
    // Steps 0, 97, 194 and so on up to 5917, which makes 62 snapshots spread over growth,
    // shrinking and the second growth.
    if (step % 97 == 0) snapshots.emplace_back(map, model);
  }
  EXPECT_EQ(contentsOf(map), model);
  EXPECT_EQ(map.size(), model.size());
  // contentsOf() went by iteration; this goes through the lookup by id, which could be wrong on
  // its own.
  for (const auto& [id, version] : model) EXPECT_EQ(intOr(map.find(id), "v", -1), version) << id;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const auto& [snapshot, expected] = snapshots[i];
    EXPECT_EQ(contentsOf(snapshot), expected) << "snapshot " << i;
    EXPECT_EQ(snapshot.size(), expected.size()) << "snapshot " << i;
    for (const auto& [id, version] : expected) {
      ASSERT_EQ(intOr(snapshot.find(id), "v", -1), version) << "snapshot " << i << " " << id;
    }
  }
}

TEST(RecordMapTest, CopiesShareUntilOneChanges) {
  RecordMap a;
  for (int i = 0; i < 200; ++i) a.put("t" + std::to_string(i), Json{{"v", i}});
  RecordMap b = a;
  EXPECT_TRUE(b.sameContentsAs(a));
  Record kept = a.get("t5");
  b.put("t5", Json{{"v", 50}});
  EXPECT_FALSE(b.sameContentsAs(a));
  // Record equality means the same block, so this shows that a still holds the very record it had,
  // not just an equal one.
  EXPECT_TRUE(a.get("t5") == kept);
  EXPECT_EQ(intOr(b.find("t5"), "v", -1), 50);
  b.put("t6", kept);  // a record filed under another id is filed under this one
  EXPECT_EQ(b.get("t6").id(), "t6");
  EXPECT_EQ(intOr(b.find("t6"), "v", -1), 5);
  EXPECT_EQ(a.get("t5").id(), "t5");
}

TEST(RecordMapTest, ChangesSinceACopyAreTheEntriesThatDiffer) {
  RecordMap map;
  for (int i = 0; i < 200; ++i) map.put("r" + std::to_string(i), Json{{"v", i}});
  const RecordMap earlier = map;
  EXPECT_EQ(map.changesSince(earlier)->size(), 0u);

  map.put("r5", Json{{"v", "new"}});
  map.erase("r130");
  map.put("added", Json{{"v", 1}});
  std::optional<std::vector<RecordMap::Change>> changes = map.changesSince(earlier);
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 3u);
  // The changes come in order of position: r5 at its old place, then the erased r130, then the new
  // entry at the end. A removal has no after, and an insertion has no before.
  EXPECT_EQ((*changes)[0].before, earlier.get("r5"));
  EXPECT_EQ((*changes)[0].after, map.get("r5"));
  EXPECT_EQ((*changes)[1].before, earlier.get("r130"));
  EXPECT_FALSE((*changes)[1].after);
  EXPECT_FALSE((*changes)[2].before);
  EXPECT_EQ((*changes)[2].after, map.get("added"));
  // The positions are where iteration finds the entries.
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->id == "r5") {
      EXPECT_EQ(it.position(), (*changes)[0].position);
    }
    if (it->id == "added") {
      EXPECT_EQ(it.position(), (*changes)[2].position);
    }
  }

  // Equal ids and values are not enough: without a common origin the answer is nullopt, which
  // callers must tell apart from an empty list of changes.
  RecordMap unrelated;
  for (int i = 0; i < 200; ++i) unrelated.put("r" + std::to_string(i), Json{{"v", i}});
  EXPECT_FALSE(unrelated.changesSince(earlier)) << "not copied from it";
  // With 190 of 200 entries gone the order is packed together, so positions no longer match those
  // of the earlier copy and no difference can be given.
  RecordMap compacted = earlier;
  for (int i = 0; i < 190; ++i) compacted.erase("r" + std::to_string(i));
  EXPECT_FALSE(compacted.changesSince(earlier)) << "its order was compacted";
}

}  // namespace
}  // namespace elvane
