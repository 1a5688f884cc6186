/*
 * Runs the memory manager against heap-backed segments, with fake clock, console and speaker, so
 * that waits of many seconds pass at once and can be measured. The fixture puts the fakes in force
 * for each test; some tests swap in another segment source to force failures or a different
 * segment size, and must put the fixture's source back before their local one is destroyed. The
 * count of failures in a row belongs to the process, not to the fixture, so each test starts with
 * a successful allocation that clears it.
 */
#include "installer/toolkit/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "os/clock.h"
#include "os/fake_clock.h"
#include "os/console.h"
#include "os/fake_console.h"
#include "os/segments.h"
#include "os/fake_speaker.h"
#include "os/speaker.h"

namespace installer {
namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFailures(); }
  // Makes the next allocations fail until a success resets the count.
  void FailAllocations(int times) {
    // A capacity of 0 makes every request fail with 12.
    os::HeapSegments none(0);
    os::SetCurrentSegments(&none);
    uint16_t error = 0;
    for (int i = 0; i < times; ++i) {
      EXPECT_EQ(MemAlloc(16, &error), nullptr);
      EXPECT_EQ(error, 12);
    }
    // The failure count survives this switch, since only a successful allocation clears it.
    // Successive calls therefore add up: 10 and then 1 reach the eleventh failure.
    os::SetCurrentSegments(&segments_);
  }
  // The block is freed at once so that it does not show in the live count that tests check.
  void ResetFailures() {
    uint16_t error = 0;
    void* block = MemAlloc(1, &error);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(MemFree(block, &error), 1);
  }

  os::HeapSegments segments_;
  // Each scoped member follows the fake it refers to. Members are destroyed in reverse order, so
  // the fake outlives its use.
  os::ScopedSegments scoped_segments_{segments_};
  os::FakeClock clock_;
  os::ScopedClock scoped_clock_{clock_};
  os::FakeConsole console_;
  os::ScopedConsole scoped_console_{console_};
  os::FakeSpeaker speaker_;
  os::ScopedSpeaker scoped_speaker_{speaker_};
};

// Copies the bytes because a guard word may sit at an odd address, where a direct 16-bit read is
// not allowed.
uint16_t Word(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

TEST_F(MemoryTest, BlockIsFramedAndZeroFilled) {
  uint16_t error = 99;
  auto* block = static_cast<uint8_t*>(MemAlloc(kMemMaxBlock, &error));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(error, 0);
  const uint8_t* head = block - 4;
  EXPECT_EQ(Word(head), 0x3E3E);
  // 65528 bytes of user area and 6 of overhead.
  EXPECT_EQ(MemSegmentSize(head), 65534u);
  EXPECT_EQ(Word(block + kMemMaxBlock), 0x3C3C);
  for (size_t i = 0; i < kMemMaxBlock; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(MemFree(block, &error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(segments_.live(), 0u);
}

TEST_F(MemoryTest, UserAreaFillsALargerSegment) {
  // No practical limit on capacity, but sizes are rounded up to 16 bytes.
  os::HeapSegments paragraphs(UINT64_MAX, 16);
  os::SetCurrentSegments(&paragraphs);
  uint16_t error = 0;
  auto* block = static_cast<uint8_t*>(MemAlloc(3, &error));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MemSegmentSize(block - 4), 16u);
  // 3 + 6 bytes asked, 16 given: the user area is 10 bytes, then the tail.
  EXPECT_EQ(Word(block + 10), 0x3C3C);
  EXPECT_EQ(MemFree(block, &error), 1);
  os::SetCurrentSegments(&segments_);
}

TEST_F(MemoryTest, OversizeIsRefusedWithoutAskingTheSystem) {
  uint16_t error = 0;
  // The fixture's set-up has already allocated once, so the count is compared with a starting
  // value rather than with 0.
  int before = segments_.allocations();
  EXPECT_EQ(MemAlloc(kMemMaxBlock + 1, &error), nullptr);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(segments_.allocations(), before);
  // A refused size is not a shortage of memory and must not bring the slowdown nearer.
  EXPECT_EQ(MemFailuresInARow(), 0);
}

TEST_F(MemoryTest, DamagedOrForeignBlocksAreNotFreed) {
  uint16_t error = 0;
  auto* block = static_cast<uint8_t*>(MemAlloc(100, &error));
  ASSERT_NE(block, nullptr);
  // Both bytes of a guard word are equal, so damaging and restoring one byte works in either byte
  // order.
  block[-4] = 0;  // the head guard
  EXPECT_EQ(MemFree(block, &error), 0);
  EXPECT_EQ(error, 34);
  EXPECT_EQ(segments_.live(), 1u);
  block[-4] = 0x3E;
  block[100] = 0;  // the tail guard
  EXPECT_EQ(MemFree(block, &error), 0);
  EXPECT_EQ(error, 34);
  block[100] = 0x3C;
  // The stored selector no longer matches the segment the address lies in. A second XOR with the
  // same value restores it.
  block[-2] ^= 0xFF;  // the selector
  EXPECT_EQ(MemFree(block, &error), 0);
  EXPECT_EQ(error, 34);
  block[-2] ^= 0xFF;
  // Zeroing cannot be undone like the XOR, so the two bytes are kept aside.
  uint8_t selector[2] = {block[-2], block[-1]};
  block[-2] = block[-1] = 0;
  EXPECT_EQ(MemSegmentSize(block - 4), 0u);
  block[-2] = selector[0];
  block[-1] = selector[1];
  EXPECT_EQ(MemSegmentSize(block - 4), 106u);

  uint8_t foreign[16] = {};
  EXPECT_EQ(MemFree(foreign + 4, &error), 0);
  EXPECT_EQ(error, 34);
  // One byte into a valid block is not the start of its user area, so it is refused as well.
  EXPECT_EQ(MemFree(block + 1, &error), 0);
  EXPECT_EQ(error, 34);
  EXPECT_EQ(MemFree(nullptr, &error), 0);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(MemSegmentSize(foreign), 0u);

  // After all the refusals the repaired block can still be freed, which shows that none of them
  // released or changed it.
  EXPECT_EQ(MemFree(block, &error), 1);
  EXPECT_EQ(segments_.live(), 0u);
}

TEST_F(MemoryTest, RepeatedFailuresSlowDown) {
  FailAllocations(10);
  EXPECT_EQ(clock_.slept(), 0u);
  FailAllocations(1);  // the eleventh in a row
  EXPECT_GE(clock_.slept(), 5000u);
  EXPECT_LT(clock_.slept(), 6000u);
  // Failures 12 to 30 wait 5 seconds each, so the next check measures only the growth from here.
  FailAllocations(19);
  uint64_t before = clock_.slept();
  FailAllocations(1);  // the thirty-first
  EXPECT_GE(clock_.slept() - before, 30000u);
  EXPECT_LT(clock_.slept() - before, 31000u);
  EXPECT_EQ(MemFailuresInARow(), 31);

  ResetFailures();
  EXPECT_EQ(MemFailuresInARow(), 0);
  before = clock_.slept();
  FailAllocations(10);
  EXPECT_EQ(clock_.slept(), before);
}

TEST_F(MemoryTest, AKeyShortensTheWait) {
  // The first ten failures do not wait, so the key fed next is there for the eleventh.
  FailAllocations(10);
  console_.Feed(" ");
  FailAllocations(1);
  EXPECT_EQ(clock_.slept(), 24u);  // one sweep
  ResetFailures();
}

TEST_F(MemoryTest, AvailableIsTheLargestUserArea) {
  EXPECT_EQ(MemAvailable(), 65528u);
  os::HeapSegments small(1000);
  os::SetCurrentSegments(&small);
  // 1000 less the 6 bytes of overhead.
  EXPECT_EQ(MemAvailable(), 994u);
  // 3 bytes cannot hold even the overhead; the result must be 0 and not wrap round to a huge
  // number.
  os::HeapSegments none(3);
  os::SetCurrentSegments(&none);
  EXPECT_EQ(MemAvailable(), 0u);
  os::SetCurrentSegments(&segments_);
}

}  // namespace
}  // namespace installer
