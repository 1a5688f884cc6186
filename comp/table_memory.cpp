#include "comp/table_memory.h"

#include <cstdlib>

namespace comp {
namespace {

size_t g_table_block_limit = SIZE_MAX;
size_t g_stack_limit = SIZE_MAX;

}  // namespace

void FreeBlock::operator()(void* p) const { std::free(p); }

// Zero-filled, so that an entry that no stream has made yet reads as 0
// rather than as whatever the heap held.
void* AllocateZeroed(size_t count, size_t size, size_t limit) {
  if (count * size > limit) return nullptr;
  return std::calloc(count, size);
}

void SetAllocationLimits(size_t tableBlock, size_t stack) {
  g_table_block_limit = tableBlock;
  g_stack_limit = stack;
}

size_t TableBlockLimit() { return g_table_block_limit; }
size_t StackLimit() { return g_stack_limit; }

}  // namespace comp
