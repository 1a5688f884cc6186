// Memory handles: blocks given out by the host (view entries, message
// lists) or taken by callers, each freed by its owner.
#include <cstring>
#include <memory>

#include "host/host.h"
#include "host/internal/handles.h"
#include "host/internal/memory.h"

namespace host {
namespace {

struct Block {
  std::unique_ptr<unsigned char[]> data;
  uint32_t size = 0;
  uint32_t locks = 0;
};

HandleTable<Block>& Blocks() {
  static HandleTable<Block> blocks;
  return blocks;
}

}  // namespace

HostHandle NewBlock(const void* data, uint32_t size) {
  auto block = std::make_unique<Block>();
  // A block of 0 bytes still has an address.
  block->data.reset(new (std::nothrow) unsigned char[size == 0 ? 1 : size]());
  if (!block->data) return 0;
  block->size = size;
  if (data != nullptr && size > 0) std::memcpy(block->data.get(), data, size);
  return Blocks().Add(std::move(block));
}

void FreeAllBlocks() { Blocks().Clear(); }

}  // namespace host

HostStatus HostAllocMemory(uint32_t size, HostHandle* block) {
  if (block == nullptr) return kHostErrBadArgument;
  *block = host::NewBlock(nullptr, size);
  return *block == 0 ? kHostErrNoMemory : kHostOk;
}

void* HostLockMemory(HostHandle handle) {
  host::Block* b = host::Blocks().Get(handle);
  if (b == nullptr) return nullptr;
  ++b->locks;
  return b->data.get();
}

HostStatus HostUnlockMemory(HostHandle handle) {
  host::Block* b = host::Blocks().Get(handle);
  if (b == nullptr) return kHostErrBadHandle;
  if (b->locks > 0) --b->locks;
  return kHostOk;
}

HostStatus HostFreeMemory(HostHandle handle) {
  return host::Blocks().Remove(handle) ? kHostOk : kHostErrBadHandle;
}

uint32_t HostMemorySize(HostHandle handle) {
  host::Block* b = host::Blocks().Get(handle);
  return b == nullptr ? 0 : b->size;
}
