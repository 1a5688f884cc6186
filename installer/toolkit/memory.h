// The installer's memory manager: every block is a memory segment of its
// own (os/segments.h), framed by two guard words so that a wrong or damaged
// block is refused when it is freed. Layout of a segment: head guard 0x3E3E
// (16 bits), the segment's selector (16 bits), the user area (zero-filled at
// allocation; it fills the segment up to the tail guard), tail guard 0x3C3C
// in the last two bytes. When allocations keep failing, the manager slows
// down with an audible wait: 5 seconds from the eleventh failure in a row,
// 30 seconds from the thirty-first.
#pragma once

#include <cstdint>

namespace installer {

// The largest user area MemAlloc gives.
inline constexpr uint16_t kMemMaxBlock = 0xFFF8;
// Bytes a block costs beyond its user area.
inline constexpr uint16_t kMemOverhead = 6;

// A new zero-filled block of at least size bytes, or null with *error set:
// 22 for a size above kMemMaxBlock (no system call is made), 12 when the
// system has no memory. *error is 0 on success. A null error word gives
// null. The block lives until MemFree.
[[nodiscard]] void* MemAlloc(uint16_t size, uint16_t* error);

// Frees a block of MemAlloc: 1 when freed, else 0 with *error set: 22 for a
// null block, 34 when the address is not a block of this manager or its
// guard words are wrong (the memory is then left alone), or the system's
// code from the release.
[[nodiscard]] int MemFree(void* block, uint16_t* error);

// Bytes the user area of the largest new block can hold, or 0 when the
// system cannot tell.
uint32_t MemAvailable();

// The size of a block's whole segment, given the block's head guard
// (4 bytes before its user area), as the system reports it for the selector
// stored in the block; 0 when that selector is 0, does not name this
// segment, or the system cannot tell.
uint32_t MemSegmentSize(const void* head);

// Allocation failures in a row so far (reset by every success).
uint16_t MemFailuresInARow();

}  // namespace installer
