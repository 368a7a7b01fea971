/*
 * Checks an ordered tree against std::map and checks that its copies stay independent. One test
 * applies the same operations to both containers, comparing results and sizes at each step and
 * full contents at the end; the other writes to a copy and reads both trees.
 */
#include "client/core/persistent_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>


namespace elvane {
namespace {

using Tree = internal::PersistentTree<int, int>;

std::map<int, int> contentsOf(const Tree& tree) {
  std::map<int, int> out;
  for (const auto& [key, value] : tree) out.emplace(key, value);
  return out;
}

std::vector<int> keysInOrder(const Tree& tree) {
  std::vector<int> keys;
  for (const auto& entry : tree) keys.push_back(entry.first);
  return keys;
}

// Random inserts and erases against std::map, keeping snapshots along the way:
// every snapshot must still hold exactly what it held when it was taken.
TEST(PersistentTreeTest, MatchesStdMapAndKeepsEverySnapshot) {
  // The fixed seed repeats the same sequence each run, so a reported step can be reached again.
  std::mt19937 random(12345);
  Tree tree;
  std::map<int, int> model;
  std::vector<std::pair<Tree, std::map<int, int>>> snapshots;

  for (int step = 0; step < 20000; ++step) {
    // With 600 keys over 20000 steps, both branches meet present and absent keys.
    int key = static_cast<int>(random() % 600);
    if (random() % 3 == 0) {
      EXPECT_EQ(tree.erase(key), model.erase(key) == 1) << "step " << step;
    } else {
      int value = static_cast<int>(random());
      // The model must be asked before it is updated below, or contains would be true for new keys
      // too.
      EXPECT_EQ(tree.insertOrAssign(key, value), !model.contains(key)) << "step " << step;
      model[key] = value;
    }
    ASSERT_EQ(tree.size(), model.size()) << "step " << step;
    // Copies are taken at steps 0, 997, 1994 and so on to 19940, 21 in total.
    if (step % 997 == 0) snapshots.emplace_back(tree, model);
  }

  EXPECT_EQ(contentsOf(tree), model);
  std::vector<int> keys = keysInOrder(tree);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (const auto& [key, value] : model) {
    const int* found = tree.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, value) << key;
  }
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    EXPECT_EQ(contentsOf(snapshots[i].first), snapshots[i].second) << "snapshot " << i;
  }
}

TEST(PersistentTreeTest, CopyIsSharedUntilChanged) {
  Tree a;
  for (int i = 0; i < 100; ++i) a.insertOrAssign(i, i);
  Tree b = a;
  EXPECT_TRUE(b.sharesRootWith(a));
  // Overwriting an existing key also has to give b its own root.
  b.insertOrAssign(5, 50);
  EXPECT_FALSE(b.sharesRootWith(a));
  EXPECT_EQ(*a.find(5), 5);
  EXPECT_EQ(*b.find(5), 50);
  EXPECT_FALSE(a.erase(1000));
  EXPECT_EQ(a.size(), 100u);
}

}  // namespace
}  // namespace elvane
