// PersistentTree: an ordered map with value semantics and structural sharing.
//
// Copying a tree copies one pointer; the copies then share every node. Changing
// a tree copies only the nodes on the path to the change (about log2(n) nodes)
// and leaves every other copy as it was, so a snapshot taken before a change
// stays valid and unchanged for as long as it is held.
//
// Nodes that no other copy refers to (for example the nodes a batch of changes
// has just made) are changed in place, so a batch of k changes to one tree
// copies at most k paths and usually far fewer nodes.
//
//   PersistentTree<int, std::string> a;
//   a.insertOrAssign(1, "one");
//   PersistentTree<int, std::string> b = a;   // O(1)
//   b.insertOrAssign(2, "two");               // a still holds only 1
//   for (const auto& [key, value] : b) { … }  // key order
//
// Single-threaded: copies may be read on one thread only, like everything that
// runs on the UI loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace elvane::internal {

template <typename Key, typename Value, typename Compare = std::less<>>
class PersistentTree {
  struct Node;
  using NodePtr = std::shared_ptr<Node>;

  struct Node {
    std::pair<const Key, Value> entry;
    NodePtr left;
    NodePtr right;
    int height = 1;

    Node(Key key, Value value) : entry(std::move(key), std::move(value)) {}
    Node(const Node& other) = default;
  };

 public:
  using value_type = std::pair<const Key, Value>;

  // Walks the entries in key order. Valid while the tree it came from (or any
  // copy sharing those nodes) is alive and unchanged.
  class Iterator {
   public:
    using value_type = PersistentTree::value_type;
    using reference = const value_type&;
    using pointer = const value_type*;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    reference operator*() const { return path_.back()->entry; }
    pointer operator->() const { return &path_.back()->entry; }
    Iterator& operator++() {
      const Node* node = path_.back();
      path_.pop_back();
      descendLeft(node->right.get());
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      if (path_.empty() || other.path_.empty()) return path_.empty() == other.path_.empty();
      return path_.back() == other.path_.back();
    }

   private:
    friend class PersistentTree;
    explicit Iterator(const Node* root) { descendLeft(root); }
    void descendLeft(const Node* node) {
      for (; node != nullptr; node = node->left.get()) path_.push_back(node);
    }
    std::vector<const Node*> path_;  // the current node is last; its unvisited ancestors before it
  };

  PersistentTree() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Iterator begin() const { return Iterator(root_.get()); }
  Iterator end() const { return Iterator(); }

  // The value under key, or nullptr.
  template <typename K>
  const Value* find(const K& key) const {
    const Node* node = root_.get();
    while (node != nullptr) {
      if (less_(key, node->entry.first)) {
        node = node->left.get();
      } else if (less_(node->entry.first, key)) {
        node = node->right.get();
      } else {
        return &node->entry.second;
      }
    }
    return nullptr;
  }

  // Stores value under key, replacing what was there. Returns true when the key is new.
  bool insertOrAssign(Key key, Value value) {
    bool added = false;
    insert(root_, key, value, added);
    if (added) ++size_;
    return added;
  }

  // Removes key. Returns false (and changes nothing) when it is absent.
  template <typename K>
  bool erase(const K& key) {
    if (find(key) == nullptr) return false;
    remove(root_, key);
    --size_;
    return true;
  }

  // True when both trees are the very same nodes (for example one is an
  // unchanged copy of the other).
  bool sharesRootWith(const PersistentTree& other) const { return root_ == other.root_; }

 private:
  static int heightOf(const NodePtr& node) { return node ? node->height : 0; }

  // Makes the node in slot one that only this tree refers to, copying it when
  // another tree shares it. Its children stay shared until they are owned in turn.
  static Node& own(NodePtr& slot) {
    if (slot.use_count() != 1) slot = std::make_shared<Node>(*slot);
    return *slot;
  }

  static void updateHeight(Node& node) {
    node.height = 1 + std::max(heightOf(node.left), heightOf(node.right));
  }

  // slot and its child on the rotating side are owned by the caller.
  static void rotateRight(NodePtr& slot) {
    NodePtr top = std::move(slot);
    NodePtr pivot = std::move(top->left);
    top->left = std::move(pivot->right);
    updateHeight(*top);
    pivot->right = std::move(top);
    updateHeight(*pivot);
    slot = std::move(pivot);
  }

  static void rotateLeft(NodePtr& slot) {
    NodePtr top = std::move(slot);
    NodePtr pivot = std::move(top->right);
    top->right = std::move(pivot->left);
    updateHeight(*top);
    pivot->left = std::move(top);
    updateHeight(*pivot);
    slot = std::move(pivot);
  }

  // Restores the balance of an owned node whose subtrees differ by at most two.
  static void rebalance(NodePtr& slot) {
    Node& node = *slot;
    updateHeight(node);
    int balance = heightOf(node.left) - heightOf(node.right);
    if (balance > 1) {
      Node& left = own(node.left);
      if (heightOf(left.left) < heightOf(left.right)) {
        own(left.right);
        rotateLeft(node.left);
      }
      rotateRight(slot);
      return;
    }
    if (balance < -1) {
      Node& right = own(node.right);
      if (heightOf(right.right) < heightOf(right.left)) {
        own(right.left);
        rotateRight(node.right);
      }
      rotateLeft(slot);
    }
  }

  void insert(NodePtr& slot, Key& key, Value& value, bool& added) {
    if (!slot) {
      slot = std::make_shared<Node>(std::move(key), std::move(value));
      added = true;
      return;
    }
    if (less_(key, slot->entry.first)) {
      insert(own(slot).left, key, value, added);
    } else if (less_(slot->entry.first, key)) {
      insert(own(slot).right, key, value, added);
    } else {
      own(slot).entry.second = std::move(value);
      return;
    }
    if (added) rebalance(slot);
  }

  // Detaches the leftmost node of the owned subtree in slot and returns it.
  static NodePtr takeMin(NodePtr& slot) {
    Node& node = own(slot);
    if (node.left) {
      NodePtr min = takeMin(node.left);
      rebalance(slot);
      return min;
    }
    NodePtr min = std::move(slot);
    slot = std::move(min->right);
    return min;
  }

  template <typename K>
  void remove(NodePtr& slot, const K& key) {
    Node& node = own(slot);
    if (less_(key, node.entry.first)) {
      remove(node.left, key);
    } else if (less_(node.entry.first, key)) {
      remove(node.right, key);
    } else if (!node.left || !node.right) {
      slot = node.left ? std::move(node.left) : std::move(node.right);
      return;
    } else {
      NodePtr successor = takeMin(node.right);
      Node& heir = own(successor);
      heir.left = std::move(node.left);
      heir.right = std::move(node.right);
      slot = std::move(successor);
    }
    rebalance(slot);
  }

  NodePtr root_;
  std::size_t size_ = 0;
  [[no_unique_address]] Compare less_;
};

}  // namespace elvane::internal
