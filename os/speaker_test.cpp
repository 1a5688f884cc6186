#include "os/speaker.h"

#include <gtest/gtest.h>

#include "os/clock.h"
#include "os/fake_clock.h"
#include "os/fake_speaker.h"

namespace os {
namespace {

TEST(SpeakerTest, ToneLastsItsTimeEvenWhenSilent) {
  FakeClock clock;
  ScopedClock scoped(clock);
  // Under test, standard output is no virtual console: the tone is silent.
  SystemSpeaker().Tone(600, 5);
  SystemSpeaker().Tone(3000, 1);
  EXPECT_EQ(clock.slept(), 6u);
  FakeSpeaker fake;
  ScopedSpeaker inForce(fake);
  CurrentSpeaker().Tone(800, 2);
  EXPECT_EQ(fake.tones(), (std::vector<std::pair<uint32_t, uint32_t>>{{800, 2}}));
  EXPECT_EQ(clock.slept(), 8u);
}

}  // namespace
}  // namespace os
