// Node memory: where the strings and lists of view trees live.
//
// A screen builds its whole tree on every render and the tree is dropped as
// soon as it is written out, so its memory is taken by bumping a pointer
// through large blocks instead of one heap call per string and list. Each
// block counts what is still allocated in it; a block whose count falls to
// zero is reset (the thread's current block) or given back (any other). Freed
// memory is reused only once its whole block is free, so a tree that is kept
// (a test holding a node, a cached row) keeps its blocks and stays valid: it
// costs room, never correctness.
//
// The memory of a thread's nodes is that thread's: build, move and drop a
// node on one thread. Under AddressSanitizer the room between and after
// allocations is poisoned, so overruns and reads after free are reported.
//
//   NodeString title("Dentist");          // a std::string taking node memory
//   NodeVector<Node> children;            // a std::vector taking node memory
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace elvane::ui {

namespace node_memory {
void* allocate(std::size_t bytes, std::size_t alignment);
void deallocate(void* p, std::size_t bytes, std::size_t alignment) noexcept;
}  // namespace node_memory

// A stateless allocator over node memory: any two compare equal, so lists and
// strings move between nodes without copying.
template <class T>
struct NodeAllocator {
  using value_type = T;

  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(node_memory::allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { node_memory::deallocate(p, n * sizeof(T), alignof(T)); }

  template <class U>
  bool operator==(const NodeAllocator<U>&) const noexcept {
    return true;
  }
};

using NodeString = std::basic_string<char, std::char_traits<char>, NodeAllocator<char>>;

template <class T>
using NodeVector = std::vector<T, NodeAllocator<T>>;

}  // namespace elvane::ui
