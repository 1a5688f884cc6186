/*
 * Checks the wait arithmetic on a fake clock that jumps instead of sleeping, then the replacement
 * of the clock in force, and last one short sleep on the system clock.
 */
#include "os/clock.h"

#include <gtest/gtest.h>

#include "os/fake_clock.h"

namespace os {
namespace {

TEST(ClockTest, FakeClockBusyWaitOfSixtySecondsReturnsAtOnce) {
  FakeClock clock;
  uint64_t start = clock.Millis();
  // The real clock is read too, to show that the simulated minute costs less than a second.
  uint64_t realStart = SystemClock().Millis();
  WaitMillis(clock, 60'000);
  EXPECT_EQ(clock.Millis() - start, 60'000u);
  EXPECT_EQ(clock.slept(), 60'000u);
  EXPECT_LT(SystemClock().Millis() - realStart, 1000u);
}

TEST(ClockTest, WaitSinceAStartInThePastWaitsOnlyTheRest) {
  FakeClock clock;
  uint64_t start = clock.Millis();
  // 30 of the 50 milliseconds are gone, so 20 remain to be slept.
  clock.Advance(30);
  WaitSince(clock, start, 50);
  EXPECT_EQ(clock.slept(), 20u);
  WaitSince(clock, start, 10);  // deadline already passed
  EXPECT_EQ(clock.slept(), 20u);
}

TEST(ClockTest, StepPerReadingBringsAPollingLoopToItsDeadline) {
  FakeClock clock;
  // Readings alone move this clock, so the loop below ends without any sleep.
  clock.SetStepPerReading(5);
  uint64_t start = clock.Millis();
  int readingsBeforeDeadline = 0;
  while (clock.Millis() - start < 100) ++readingsBeforeDeadline;
  EXPECT_EQ(readingsBeforeDeadline, 19);  // at +5 ... +95
}

TEST(ClockTest, CurrentClockCanBeReplacedForAScope) {
  FakeClock clock;
  {
    ScopedClock scope(clock);
    EXPECT_EQ(&CurrentClock(), &clock);
  }
  // The scope's end sets a null clock, which means the system's.
  EXPECT_EQ(&CurrentClock(), &SystemClock());
}

TEST(ClockTest, SystemClockSleepsUntilItsTarget) {
  Clock& clock = SystemClock();
  uint64_t start = clock.Millis();
  WaitMillis(clock, 20);
  uint64_t elapsed = clock.Millis() - start;
  // A sleep may run over its target but never under it, so the upper bound is loose.
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 500u);
  EXPECT_GT(clock.CalendarMillis(), 1'700'000'000'000);
}

}  // namespace
}  // namespace os
