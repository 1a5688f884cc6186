/*
 * Keeps segments as heap blocks in a map from selector to block and size. Allocate and Release
 * keep used_ equal to the sum of the recorded sizes, and the budget checks in Allocate and
 * LargestFree rest on that. Callers reach an allocator through CurrentSegments, which falls back
 * to one shared HeapSegments.
 */
#include "os/segments.h"

#include <atomic>
#include <cerrno>
#include <new>

namespace os {

uint16_t HeapSegments::Allocate(uint32_t size, uint16_t /*flags*/, uint16_t* selector) {
  ++allocations_;
  if (size == 0 || size > kMaxSegmentSize) return EINVAL;
  // Rounds up to the granularity: with 16, a size of 10 gives 25 / 16 * 16 = 16. The 64-bit sum
  // cannot overflow.
  uint64_t rounded = (uint64_t{size} + granularity_ - 1) / granularity_ * granularity_;
  if (rounded > kMaxSegmentSize) rounded = kMaxSegmentSize;
  // used_ never exceeds budget_, so the subtraction cannot wrap. The count check also guarantees
  // that the selector search below finds a free value and ends.
  if (rounded > budget_ - used_ || segments_.size() >= UINT16_MAX) return ENOMEM;
  // Selectors are handed out round the 16-bit range, skipping 0 and any
  // still in use.
  while (next_ == 0 || segments_.count(next_) != 0) ++next_;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[rounded]);
  if (!bytes) return ENOMEM;
  // Taken only after the block exists, so a failed allocation changes neither the map nor used_.
  uint16_t id = next_++;
  segments_[id] = Segment{std::move(bytes), static_cast<uint32_t>(rounded)};
  used_ += rounded;
  *selector = id;
  return 0;
}

uint16_t HeapSegments::Release(uint16_t selector) {
  auto it = segments_.find(selector);
  if (it == segments_.end()) return EINVAL;
  used_ -= it->second.size;
  segments_.erase(it);
  return 0;
}

uint16_t HeapSegments::SizeOf(uint16_t selector, uint32_t* size) {
  auto it = segments_.find(selector);
  if (it == segments_.end()) return EINVAL;
  *size = it->second.size;
  return 0;
}

uint8_t* HeapSegments::Base(uint16_t selector) {
  auto it = segments_.find(selector);
  return it == segments_.end() ? nullptr : it->second.bytes.get();
}

uint16_t HeapSegments::SelectorAt(const void* address, size_t offset) {
  for (auto& [id, segment] : segments_) {
    // The size test comes first, so the sum stays inside the block. The address is only compared,
    // never read through.
    if (segment.size > offset && segment.bytes.get() + offset == address) return id;
  }
  return 0;
}

uint16_t HeapSegments::LargestFree(uint32_t* size) {
  uint64_t room = budget_ - used_;
  // No block is larger than 65534 bytes, two short of the largest segment.
  constexpr uint32_t kLargest = kMaxSegmentSize - 2;
  // With no room left this is 0, which is still reported as success; the trial then asks for one
  // byte.
  uint32_t largest = room < kLargest ? static_cast<uint32_t>(room) : kLargest;
  // The heap itself can tell only by trying.
  std::unique_ptr<uint8_t[]> trial(new (std::nothrow) uint8_t[largest == 0 ? 1 : largest]);
  if (!trial) return ENOMEM;
  *size = largest;
  return 0;
}

namespace {
std::atomic<Segments*> g_current{nullptr};
}  // namespace

Segments& SystemSegments() {
  static HeapSegments segments;
  return segments;
}

Segments& CurrentSegments() {
  Segments* segments = g_current.load(std::memory_order_acquire);
  return segments != nullptr ? *segments : SystemSegments();
}

void SetCurrentSegments(Segments* segments) { g_current.store(segments, std::memory_order_release); }

}  // namespace os
