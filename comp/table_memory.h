// Memory for the codec's tables: zero-filled blocks, and the test hooks
// that make an allocation fail as if memory had run out.
#ifndef COMP_TABLE_MEMORY_H_
#define COMP_TABLE_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace comp {

struct FreeBlock {
  void operator()(void* p) const;
};
// A zero-filled block of T, given back with free().
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;

// count zero-filled entries of T, or null when the block would exceed
// `limit` bytes or memory runs out. A large block is mapped afresh from the
// system without being written, so a page costs its fault only once an
// entry on it is used: a call on a small file touches few of them.
void* AllocateZeroed(size_t count, size_t size, size_t limit);
template <typename T>
Block<T> AllocateBlock(size_t count, size_t limit) {
  return Block<T>(static_cast<T*>(AllocateZeroed(count, sizeof(T), limit)));
}

// The block that holds the codec's string table. A call either compresses
// or decompresses, so the encoder's table and the decoder's take turns in
// one block: it is allocated once, at the size of the larger, and kept.
// `fresh` holds while nothing has been written to it since it was
// allocated, zero-filled.
struct TableBlock {
  Block<uint8_t> memory;
  bool fresh = false;
};

// Test hooks: allocations of a table block larger than `tableBlock` bytes,
// or of a byte stack larger than `stack` bytes, fail as if memory had run
// out. SIZE_MAX (the default) lets every allocation through.
void SetAllocationLimits(size_t tableBlock, size_t stack);
size_t TableBlockLimit();
size_t StackLimit();

}  // namespace comp

#endif  // COMP_TABLE_MEMORY_H_
