/*
 * Allocates the table block and the byte stack on first use and keeps both until Release. A
 * Prepare call must succeed before DecoderEntries or GrowStack, which use the held memory without
 * checking for null.
 */
#include "comp/lzw_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace comp {
namespace {

constexpr size_t kFirstStackSize = 512;

}  // namespace

size_t CodecTables::BlockBytes() { return std::max(EncoderTable::Bytes(), kDecoderTableBytes); }

bool CodecTables::PrepareBlock() {
  // A block already held keeps its fresh flag as it is, so one the decoder has written stays not
  // fresh.
  if (block_.memory) return true;
  block_.memory = AllocateBlock<uint8_t>(BlockBytes(), TableBlockLimit());
  block_.fresh = block_.memory != nullptr;
  return block_.fresh;
}

bool CodecTables::PrepareDecoder(uint32_t maxcode) {
  return maxcode < kDecoderCodes && PrepareBlock();
}

uint64_t* CodecTables::DecoderEntries() {
  block_.fresh = false;
  return reinterpret_cast<uint64_t*>(block_.memory.get());
}

bool CodecTables::PrepareStack() {
  if (stack_) return true;
  stack_ = AllocateBlock<uint8_t>(kFirstStackSize, StackLimit());
  if (!stack_) return false;
  stack_size_ = kFirstStackSize;
  return true;
}

bool CodecTables::GrowStack(size_t topUsed) {
  size_t bigger = stack_size_ * 2;
  Block<uint8_t> grown = AllocateBlock<uint8_t>(bigger, StackLimit());
  if (!grown) return false;
  // Offsets from the top stay the same: growing 512 to 1024 with topUsed 100 copies from offset
  // 412 to 924. Pointers taken from stack() earlier are stale afterwards.
  std::memcpy(grown.get() + bigger - topUsed, stack_.get() + stack_size_ - topUsed, topUsed);
  stack_ = std::move(grown);
  stack_size_ = bigger;
  return true;
}

void CodecTables::Release() {
  block_.memory.reset();
  block_.fresh = false;
  stack_.reset();
  stack_size_ = 0;
}

CodecTables& ProcessTables() {
  static CodecTables tables;
  return tables;
}

}  // namespace comp
