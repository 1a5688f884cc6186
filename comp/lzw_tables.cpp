#include "comp/lzw_tables.h"

#include <cstdint>
#include <cstring>

namespace comp {
namespace {

constexpr size_t kFirstStackSize = 512;

}  // namespace

bool CodecTables::PrepareDecoder(uint32_t maxcode) {
  if (maxcode_held_ >= maxcode) return true;
  decoder_.reset();
  maxcode_held_ = 0;
  // Each prefix block holds half of the codes 256..maxcode; the odd block
  // starts kOddBlockOffset entries after the even one, and the suffix table
  // follows it, all in one allocation. The room between the prefix blocks
  // is never touched.
  const size_t half = (static_cast<size_t>(maxcode) + 1) / 2 - 128;
  const size_t suffixes = maxcode - 255;
  const size_t limit = TableBlockLimit();
  if (half * sizeof(uint16_t) > limit || suffixes > limit) return false;
  const size_t suffixAt = (kOddBlockOffset + half) * sizeof(uint16_t);
  decoder_ = AllocateBlock<uint8_t>(suffixAt + suffixes, SIZE_MAX);
  if (!decoder_) return false;
  suffix_at_ = suffixAt;
  maxcode_held_ = maxcode;
  return true;
}

TableView CodecTables::View() const {
  auto address = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  return {address(decoder_.get()) - 256, address(decoder_.get() + suffix_at_) - 256};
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
  std::memcpy(grown.get() + bigger - topUsed, stack_.get() + stack_size_ - topUsed, topUsed);
  stack_ = std::move(grown);
  stack_size_ = bigger;
  return true;
}

CodecTables& ProcessTables() {
  static CodecTables tables;
  return tables;
}

}  // namespace comp
