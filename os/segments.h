// Memory segments, as the installer's memory manager takes them from the
// system. A segment is one heap block with its size recorded beside it, known
// by a nonzero 16-bit selector; the segment size query reports the recorded
// size. Allocation flags have no meaning on the heap and are accepted as
// given. Error codes are errno values: 12 (no memory), 22 (an
// unknown selector or a size out of range).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace os {

// The largest segment: 64 KB.
inline constexpr uint32_t kMaxSegmentSize = 65536;

class Segments {
 public:
  virtual ~Segments() = default;

  // Allocates a segment of at least size bytes (1 to kMaxSegmentSize), its
  // content undefined. 0 and *selector set, or an error code.
  [[nodiscard]] virtual uint16_t Allocate(uint32_t size, uint16_t flags, uint16_t* selector) = 0;

  // Releases a segment. 0, or 22 for a selector that names no segment.
  [[nodiscard]] virtual uint16_t Release(uint16_t selector) = 0;

  // The size of a segment. 0 and *size set, or 22.
  [[nodiscard]] virtual uint16_t SizeOf(uint16_t selector, uint32_t* size) = 0;

  // The first byte of a segment; nullptr for a selector that names none.
  virtual uint8_t* Base(uint16_t selector) = 0;

  // The selector of the segment whose user area (offset bytes into it)
  // starts at address; 0 when there is none. Lets a caller check that an
  // address handed back to it is one of its own before reading near it.
  virtual uint16_t SelectorAt(const void* address, size_t offset) = 0;

  // The size of the largest segment that could be allocated now. 0 and
  // *size set, or an error code.
  [[nodiscard]] virtual uint16_t LargestFree(uint32_t* size) = 0;
};

// Segments on the heap. A budget (bytes in all live segments) makes the
// allocator run out of memory on purpose; granularity rounds every segment
// up to a multiple of that many bytes.
class HeapSegments : public Segments {
 public:
  explicit HeapSegments(uint64_t budget = UINT64_MAX, uint32_t granularity = 1)
      : budget_(budget), granularity_(granularity == 0 ? 1 : granularity) {}

  uint16_t Allocate(uint32_t size, uint16_t flags, uint16_t* selector) override;
  uint16_t Release(uint16_t selector) override;
  uint16_t SizeOf(uint16_t selector, uint32_t* size) override;
  uint8_t* Base(uint16_t selector) override;
  uint16_t SelectorAt(const void* address, size_t offset) override;
  uint16_t LargestFree(uint32_t* size) override;

  // Segments allocated and not released.
  size_t live() const { return segments_.size(); }
  // Calls of Allocate, successful or not.
  int allocations() const { return allocations_; }

 private:
  struct Segment {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size;
  };
  uint64_t budget_;
  uint32_t granularity_;
  uint64_t used_ = 0;
  uint16_t next_ = 1;
  int allocations_ = 0;
  std::map<uint16_t, Segment> segments_;
};

// The system's segments.
Segments& SystemSegments();

// The segments in force: the system's unless a test put others in force.
Segments& CurrentSegments();
void SetCurrentSegments(Segments* segments);

class ScopedSegments {
 public:
  explicit ScopedSegments(Segments& segments) { SetCurrentSegments(&segments); }
  ~ScopedSegments() { SetCurrentSegments(nullptr); }
  ScopedSegments(const ScopedSegments&) = delete;
  ScopedSegments& operator=(const ScopedSegments&) = delete;
};

}  // namespace os
