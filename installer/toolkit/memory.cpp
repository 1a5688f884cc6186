#include "installer/toolkit/memory.h"

#include <cerrno>
#include <cstring>

#include "installer/toolkit/waits.h"
#include "os/segments.h"

namespace installer {
namespace {

constexpr uint16_t kHeadGuard = 0x3E3E;
constexpr uint16_t kTailGuard = 0x3C3C;
// The segment allocation flags the manager asks for; segments on the heap
// have nothing they could select, so the value is passed on as it stands.
constexpr uint16_t kSegmentFlags = 8;
// Head guard and selector.
constexpr size_t kHeadSize = 4;
constexpr uint32_t kTrialSegment = 0xFFFE;

uint16_t g_failures = 0;

uint16_t Load16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void Store16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

uint16_t MemFailuresInARow() { return g_failures; }

void* MemAlloc(uint16_t size, uint16_t* error) {
  if (error == nullptr) return nullptr;
  *error = 0;
  if (size > kMemMaxBlock) {
    *error = EINVAL;
    return nullptr;
  }
  os::Segments& segments = os::CurrentSegments();
  uint16_t selector = 0;
  if (segments.Allocate(uint32_t{size} + kMemOverhead, kSegmentFlags, &selector) != 0) {
    *error = ENOMEM;
    if (g_failures < UINT16_MAX) ++g_failures;
    // Running out again and again: give the user time to free memory
    // rather than failing at full speed.
    if (g_failures > 30) {
      (void)AttentionWait(30, kPatternSweep);
    } else if (g_failures > 10) {
      (void)AttentionWait(5, kPatternSweep);
    }
    return nullptr;
  }
  uint8_t* base = segments.Base(selector);
  Store16(base, kHeadGuard);
  Store16(base + 2, selector);
  uint32_t user = MemSegmentSize(base) - kMemOverhead;
  std::memset(base + kHeadSize, 0, user);
  Store16(base + kHeadSize + user, kTailGuard);
  g_failures = 0;
  return base + kHeadSize;
}

int MemFree(void* block, uint16_t* error) {
  if (error == nullptr) return 0;
  *error = 0;
  if (block == nullptr) {
    *error = EINVAL;
    return 0;
  }
  os::Segments& segments = os::CurrentSegments();
  // Only an address this manager handed out is looked at: reading guard
  // words in front of anything else could touch memory that is not ours.
  uint16_t selector = segments.SelectorAt(block, kHeadSize);
  uint32_t size = 0;
  if (selector == 0 || segments.SizeOf(selector, &size) != 0 || size < kMemOverhead) {
    *error = ERANGE;
    return 0;
  }
  const uint8_t* base = segments.Base(selector);
  if (Load16(base) != kHeadGuard || MemSegmentSize(base) != size ||
      Load16(base + size - 2) != kTailGuard) {
    *error = ERANGE;
    return 0;
  }
  *error = segments.Release(selector);
  return *error == 0 ? 1 : 0;
}

uint32_t MemAvailable() {
  os::Segments& segments = os::CurrentSegments();
  uint32_t largest = 0;
  if (segments.LargestFree(&largest) != 0) return 0;
  if (largest < kMemMaxBlock) {
    // The system may give back memory it holds once it is asked for a
    // large segment; ask again afterwards, whether or not that worked.
    uint16_t selector = 0;
    if (segments.Allocate(kTrialSegment, kSegmentFlags, &selector) == 0 &&
        segments.Release(selector) != 0) {
      return 0;
    }
    if (segments.LargestFree(&largest) != 0) return 0;
  }
  return largest < kMemOverhead ? 0 : largest - kMemOverhead;
}

uint32_t MemSegmentSize(const void* head) {
  if (head == nullptr) return 0;
  os::Segments& segments = os::CurrentSegments();
  uint16_t actual = segments.SelectorAt(head, 0);
  if (actual == 0) return 0;
  uint16_t stored = Load16(static_cast<const uint8_t*>(head) + 2);
  uint32_t size = 0;
  if (stored == 0 || stored != actual || segments.SizeOf(stored, &size) != 0) return 0;
  return size;
}

}  // namespace installer
