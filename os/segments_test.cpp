/*
 * Tests HeapSegments with a small budget and a granularity that make rounding, exhaustion and bad
 * selectors easy to check, then with the default budget for the upper cap.
 */
#include "os/segments.h"

#include <gtest/gtest.h>

namespace os {
namespace {

TEST(HeapSegmentsTest, AllocateReleaseAndFind) {
  HeapSegments segments(1000, 16);
  uint16_t a = 0, b = 0;
  ASSERT_EQ(segments.Allocate(10, 8, &a), 0);
  ASSERT_EQ(segments.Allocate(500, 8, &b), 0);
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  uint32_t size = 0;
  ASSERT_EQ(segments.SizeOf(a, &size), 0);
  EXPECT_EQ(size, 16u);  // rounded up to the granularity
  EXPECT_EQ(segments.SelectorAt(segments.Base(b) + 4, 4), b);
  // One byte past the user area's start is no match, even though it lies inside the segment.
  EXPECT_EQ(segments.SelectorAt(segments.Base(b) + 5, 4), 0);
  // 1000 - 16 - 512 bytes are left.
  ASSERT_EQ(segments.LargestFree(&size), 0);
  EXPECT_EQ(size, 472u);
  uint16_t c = 0;
  // 480 is already a multiple of 16 and exceeds the 472 bytes left.
  EXPECT_EQ(segments.Allocate(480, 8, &c), 12);
  EXPECT_EQ(segments.Allocate(0, 8, &c), 22);
  EXPECT_EQ(segments.Allocate(kMaxSegmentSize + 1, 8, &c), 22);
  EXPECT_EQ(segments.Release(a), 0);
  EXPECT_EQ(segments.Release(a), 22);
  EXPECT_EQ(segments.SizeOf(a, &size), 22);
  EXPECT_EQ(segments.Base(a), nullptr);
  EXPECT_EQ(segments.live(), 1u);
}

TEST(HeapSegmentsTest, LargestFreeIsCappedAt65534) {
  HeapSegments segments;
  uint32_t size = 0;
  ASSERT_EQ(segments.LargestFree(&size), 0);
  EXPECT_EQ(size, 65534u);
}

}  // namespace
}  // namespace os
