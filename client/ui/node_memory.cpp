#include "client/ui/node_memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define ELVANE_NODE_MEMORY_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ELVANE_NODE_MEMORY_CHECKED 1
#endif
#endif

#if defined(ELVANE_NODE_MEMORY_CHECKED)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace elvane::ui::node_memory {

namespace {

// Blocks are aligned to their size, so an allocation finds its block's header
// by masking its address. One larger than kLargest gets a block of its own
// (a multiple of kBlockSize, its pointer still in the first kBlockSize bytes).
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kLargest = kBlockSize / 4;
constexpr std::size_t kHeaderRoom = 64;
// Strings and lists need no more; anything stricter goes to the heap.
constexpr std::size_t kAlignment = 16;
// Under AddressSanitizer what is not handed out is poisoned, with a gap after
// every allocation, so an overrun or a read after free is reported as on the heap.
#if defined(ELVANE_NODE_MEMORY_CHECKED)
constexpr std::size_t kGap = 16;
#else
constexpr std::size_t kGap = 0;
#endif

struct BlockHeader {
  std::size_t live = 0;  // allocations not given back yet
  char* next = nullptr;  // where the next allocation starts
  char* end = nullptr;
  bool current = false;  // the thread's block to allocate from: reset, not freed, when empty
  bool single = false;   // holds one large allocation
};
static_assert(sizeof(BlockHeader) <= kHeaderRoom);

// Trivially destructible, so nodes dropped late in a thread's exit still find
// it; what a thread leaves behind at its end stays allocated.
struct ThreadBlocks {
  BlockHeader* current = nullptr;
  // Empty blocks kept for the next render (linked through `next`), so a
  // render's tree lands in memory the last one warmed.
  BlockHeader* spare = nullptr;
  std::size_t spares = 0;
};
constexpr std::size_t kSpareBlocks = 32;
thread_local ThreadBlocks blocks;

char* payloadOf(BlockHeader* block) { return reinterpret_cast<char*>(block) + kHeaderRoom; }

BlockHeader* headerOf(void* p) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{kBlockSize - 1});
}

BlockHeader* newBlock(std::size_t size) {
  void* raw = std::aligned_alloc(kBlockSize, size);
  if (raw == nullptr) throw std::bad_alloc();
  auto* block = new (raw) BlockHeader{};
  ASAN_POISON_MEMORY_REGION(payloadOf(block), size - kHeaderRoom);
  return block;
}

void freeBlock(BlockHeader* block, std::size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(payloadOf(block), size - kHeaderRoom);
  block->~BlockHeader();
  std::free(block);
}

void giveBack(BlockHeader* block) {
  if (block->single) {
    freeBlock(block, static_cast<std::size_t>(block->end - reinterpret_cast<char*>(block)));
  } else if (blocks.spares < kSpareBlocks) {
    block->next = reinterpret_cast<char*>(blocks.spare);
    blocks.spare = block;
    ++blocks.spares;
  } else {
    freeBlock(block, kBlockSize);
  }
}

void* allocateAlone(std::size_t bytes) {
  const std::size_t size = (kHeaderRoom + bytes + kBlockSize - 1) / kBlockSize * kBlockSize;
  BlockHeader* block = newBlock(size);
  block->live = 1;
  block->single = true;
  block->end = reinterpret_cast<char*>(block) + size;
  ASAN_UNPOISON_MEMORY_REGION(payloadOf(block), bytes);
  return payloadOf(block);
}

char* fit(BlockHeader* block, std::size_t bytes, std::size_t alignment) {
  const auto at = (reinterpret_cast<std::uintptr_t>(block->next) + alignment - 1) & ~(alignment - 1);
  char* start = reinterpret_cast<char*>(at);
  if (start + bytes + kGap > block->end) return nullptr;
  block->next = start + bytes + kGap;
  ++block->live;
  ASAN_UNPOISON_MEMORY_REGION(start, bytes);
  return start;
}

}  // namespace

void* allocate(std::size_t bytes, std::size_t alignment) {
  // Poisoning marks whole 8-byte granules, so checked builds start each allocation on one.
  if (kGap != 0 && alignment < 8) alignment = 8;
  if (alignment > kAlignment) return ::operator new(bytes, std::align_val_t(alignment));
  if (bytes > kLargest) return allocateAlone(bytes);
  if (blocks.current != nullptr) {
    if (char* p = fit(blocks.current, bytes, alignment)) return p;
    // Full: the block is freed by the last of its allocations to go.
    BlockHeader* full = std::exchange(blocks.current, nullptr);
    full->current = false;
    if (full->live == 0) giveBack(full);
  }
  BlockHeader* block = nullptr;
  if (blocks.spare != nullptr) {
    block = std::exchange(blocks.spare, reinterpret_cast<BlockHeader*>(blocks.spare->next));
    --blocks.spares;
  } else {
    block = newBlock(kBlockSize);
  }
  block->live = 0;
  block->next = payloadOf(block);
  block->end = reinterpret_cast<char*>(block) + kBlockSize;
  block->current = true;
  blocks.current = block;
  return fit(block, bytes, alignment);
}

void deallocate(void* p, std::size_t bytes, std::size_t alignment) noexcept {
  if (p == nullptr) return;
  if (alignment > kAlignment) {
    ::operator delete(p, std::align_val_t(alignment));
    return;
  }
  BlockHeader* block = headerOf(p);
  ASAN_POISON_MEMORY_REGION(p, bytes);
  if (--block->live != 0) return;
  if (block->current) {
    block->next = payloadOf(block);  // empty: start it over
    return;
  }
  giveBack(block);
}

}  // namespace elvane::ui::node_memory
