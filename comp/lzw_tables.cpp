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

}  // namespace

EncoderSizes EncoderSizesFor(int maxbits) {
  switch (maxbits) {
    case 12: return {5119, 4095};
    case 13: return {9923, 8191};
    case 14: return {18973, 16383};
    case 15: return {36109, 32767};
    default: return {65497, 61439};
  }
}

bool CodecTables::Prepare(uint32_t maxcode, uint32_t hashsize) {
  if (hashsize_held_ < hashsize) {
    hash_[0].reset();
    hash_[1].reset();
    hashsize_held_ = 0;
  }
  if (maxcode_held_ < maxcode) {
    prefix_[0].reset();
    prefix_[1].reset();
    suffix_.reset();
    maxcode_held_ = 0;
    size_t half = (static_cast<size_t>(maxcode) + 1) / 2 - 128;
    suffix_ = Allocate<uint8_t>(maxcode - 255, g_table_block_limit);
    prefix_[0] = Allocate<uint16_t>(half, g_table_block_limit);
    prefix_[1] = Allocate<uint16_t>(half, g_table_block_limit);
    if (!suffix_ || !prefix_[0] || !prefix_[1]) return false;
    maxcode_held_ = maxcode;
  }
  if (hashsize_held_ < hashsize) {
    hash_[0] = Allocate<uint16_t>(hashsize / 2 + 1, g_table_block_limit);
    hash_[1] = Allocate<uint16_t>(hashsize / 2, g_table_block_limit);
    if (!hash_[0] || !hash_[1]) return false;
    hashsize_held_ = hashsize;
  }
  return true;
}

TableView CodecTables::View() const {
  auto address = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  return {address(prefix_[0].get()) - 256, address(prefix_[1].get()) - 256,
          address(suffix_.get()) - 256, address(hash_[0].get()), address(hash_[1].get())};
}

void CodecTables::ClearHash(uint32_t hashsize) {
  std::memset(hash_[0].get(), 0, (hashsize / 2 + 1) * sizeof(uint16_t));
  std::memset(hash_[1].get(), 0, (hashsize / 2) * sizeof(uint16_t));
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
