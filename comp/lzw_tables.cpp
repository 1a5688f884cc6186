#include "comp/lzw_tables.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace comp {
namespace {

size_t g_table_block_limit = SIZE_MAX;
size_t g_stack_limit = SIZE_MAX;

constexpr size_t kFirstStackSize = 512;

// Zero-filled, so that an entry that no stream has made yet reads as 0
// rather than as whatever the heap held.
template <typename T>
std::unique_ptr<T[]> Allocate(size_t count, size_t limit) {
  if (count * sizeof(T) > limit) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// One allocation for an even block of `even` entries and an odd block of
// `odd` entries, the odd block kOddBlockOffset entries after the even one.
// Each block is checked against the limit on its own, and only the blocks
// are zero-filled.
std::unique_ptr<uint16_t[]> AllocateBlockPair(size_t even, size_t odd, size_t limit) {
  if (even > kOddBlockOffset || even * sizeof(uint16_t) > limit ||
      odd * sizeof(uint16_t) > limit) {
    return nullptr;
  }
  std::unique_ptr<uint16_t[]> p(new (std::nothrow) uint16_t[kOddBlockOffset + odd]);
  if (p) {
    std::memset(p.get(), 0, even * sizeof(uint16_t));
    std::memset(p.get() + kOddBlockOffset, 0, odd * sizeof(uint16_t));
  }
  return p;
}

}  // namespace

bool CodecTables::Prepare(uint32_t maxcode, uint32_t hashsize) {
  if (hashsize_held_ < hashsize) {
    hash_.reset();
    hashsize_held_ = 0;
  }
  if (maxcode_held_ < maxcode) {
    prefix_.reset();
    suffix_.reset();
    maxcode_held_ = 0;
    size_t half = (static_cast<size_t>(maxcode) + 1) / 2 - 128;
    suffix_ = Allocate<uint8_t>(maxcode - 255, g_table_block_limit);
    prefix_ = AllocateBlockPair(half, half, g_table_block_limit);
    if (!suffix_ || !prefix_) return false;
    maxcode_held_ = maxcode;
  }
  if (hashsize_held_ < hashsize) {
    hash_ = AllocateBlockPair(hashsize / 2 + 1, hashsize / 2, g_table_block_limit);
    if (!hash_) return false;
    hashsize_held_ = hashsize;
  }
  return true;
}

TableView CodecTables::View() const {
  auto address = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  return {address(prefix_.get()) - 256, address(suffix_.get()) - 256, address(hash_.get())};
}

void CodecTables::ClearHash(uint32_t hashsize) {
  std::memset(hash_.get(), 0, (hashsize / 2 + 1) * sizeof(uint16_t));
  std::memset(hash_.get() + kOddBlockOffset, 0, (hashsize / 2) * sizeof(uint16_t));
}

bool CodecTables::PrepareStack() {
  if (stack_) return true;
  stack_ = Allocate<uint8_t>(kFirstStackSize, g_stack_limit);
  if (!stack_) return false;
  stack_size_ = kFirstStackSize;
  return true;
}

bool CodecTables::GrowStack(size_t top_used) {
  size_t bigger = stack_size_ * 2;
  std::unique_ptr<uint8_t[]> grown = Allocate<uint8_t>(bigger, g_stack_limit);
  if (!grown) return false;
  std::memcpy(grown.get() + bigger - top_used, stack_.get() + stack_size_ - top_used, top_used);
  stack_ = std::move(grown);
  stack_size_ = bigger;
  return true;
}

CodecTables& ProcessTables() {
  static CodecTables tables;
  return tables;
}

void SetAllocationLimits(size_t table_block, size_t stack) {
  g_table_block_limit = table_block;
  g_stack_limit = stack;
}

}  // namespace comp
