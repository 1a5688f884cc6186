/*
 * Runs the deadlines, the key test and the audible wait against a fake clock, console and speaker,
 * so that tones and sleep totals can be compared exactly. The fixture puts all three fakes in
 * force for each test. One sweep counts as 24 milliseconds of sleep, and the expected totals build
 * on that.
 */
#include "installer/toolkit/waits.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "os/clock.h"
#include "os/fake_clock.h"
#include "os/console.h"
#include "os/fake_console.h"
#include "os/fake_speaker.h"
#include "os/speaker.h"

namespace installer {
namespace {

// Calendar time of the fake clock: a whole second, so that deadlines in
// seconds are exact.
constexpr int64_t kStartMillis = 1'798'000'000'000;
constexpr uint32_t kStart = 1'798'000'000;

// Each fake stands before the scope object that refers to it. Members are destroyed in reverse
// order, so a fake is out of force before it dies.
class WaitsTest : public ::testing::Test {
 protected:
  os::FakeClock clock_{1'000'000, kStartMillis};
  os::ScopedClock scoped_clock_{clock_};
  os::FakeConsole console_;
  os::ScopedConsole scoped_console_{console_};
  os::FakeSpeaker speaker_;
  os::ScopedSpeaker scoped_speaker_{speaker_};
};

TEST_F(WaitsTest, DeadlineFallsBackTo300Seconds) {
  EXPECT_EQ(Deadline(1), kStart + 1);
  // 1 and 86400 are the ends of the accepted range; 0 and 86401 lie just outside it.
  EXPECT_EQ(Deadline(86400), kStart + 86400);
  EXPECT_EQ(Deadline(0), kStart + 300);
  EXPECT_EQ(Deadline(86401), kStart + 300);
  EXPECT_EQ(DeadlinePassed(kStart + 1), 0);
  EXPECT_EQ(DeadlinePassed(kStart), 1);
  EXPECT_EQ(DeadlinePassed(kStart - 1), 1);
}

TEST_F(WaitsTest, KeyPressedTakesTheKeyAndWaitsASecondForQ) {
  EXPECT_EQ(KeyPressed(), 0);
  console_.Feed("xQ");
  EXPECT_EQ(KeyPressed(), 1);
  // The x has been taken without a sleep; only the Q that follows adds a second.
  EXPECT_EQ(clock_.slept(), 0u);
  EXPECT_EQ(KeyPressed(), 1);
  EXPECT_EQ(clock_.slept(), 1000u);
  EXPECT_EQ(console_.pending(), "");
  EXPECT_EQ(KeyPressed(), 0);
}

TEST_F(WaitsTest, AttentionWaitRefusesBadArguments) {
  EXPECT_EQ(AttentionWait(0, kPatternSweep), -1);
  EXPECT_EQ(AttentionWait(301, kPatternSweep), -1);
  EXPECT_EQ(AttentionWait(5, 1), -1);
  EXPECT_TRUE(speaker_.tones().empty());
}

TEST_F(WaitsTest, AKeyDuringTheFirstSweepEndsTheWaitAfterIt) {
  console_.Feed("k");
  ASSERT_EQ(AttentionWait(5, kPatternSweep), 0);
  std::vector<std::pair<uint32_t, uint32_t>> sweep;
  // 600 to 2800 gives 12 tones and 3000 down to 800 another 12. The peak of 3000 sounds once.
  for (uint32_t hz = 600; hz <= 2800; hz += 200) sweep.emplace_back(hz, 1);
  for (uint32_t hz = 3000; hz >= 800; hz -= 200) sweep.emplace_back(hz, 1);
  EXPECT_EQ(speaker_.tones(), sweep);
  EXPECT_EQ(clock_.slept(), 24u);
}

TEST_F(WaitsTest, QEndsTheWaitOneSecondLater) {
  console_.FeedAfterPolls(3, "q");
  ASSERT_EQ(AttentionWait(5, kPatternSweep), 0);
  // Three sweeps make 72 tones, so the sleep total is 72 + 1000 = 1072 milliseconds.
  EXPECT_EQ(speaker_.tones().size(), 3 * 24u);
  EXPECT_EQ(clock_.slept(), 3 * 24u + 1000u);
}

TEST_F(WaitsTest, WithoutAKeyTheWaitLastsItsSeconds) {
  ASSERT_EQ(AttentionWait(5, kPatternSweep), 0);
  // Sweeps go on until the deadline has passed: no sweep starts after it.
  EXPECT_GE(clock_.slept(), 5000u);
  // After 208 sweeps 4992 milliseconds have passed, so one more starts and ends at 5016.
  EXPECT_LT(clock_.slept(), 5000u + 24u);
}

}  // namespace
}  // namespace installer
