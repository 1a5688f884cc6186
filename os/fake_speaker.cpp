/*
 * Records each tone, then waits out its length on the current clock.
 */
#include "os/fake_speaker.h"

#include "os/clock.h"

namespace os {

void FakeSpeaker::Tone(uint32_t hz, uint32_t ms) {
  tones_.emplace_back(hz, ms);
  WaitMillis(CurrentClock(), ms);
}

}  // namespace os
