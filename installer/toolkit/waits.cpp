#include "installer/toolkit/waits.h"

#include "os/clock.h"
#include "os/console.h"
#include "os/speaker.h"

namespace installer {
namespace {

constexpr uint32_t kDefaultSeconds = 300;
constexpr uint32_t kMaxDeadlineSeconds = 86400;
constexpr uint16_t kMaxWaitSeconds = 300;

uint32_t Now() { return static_cast<uint32_t>(os::CurrentClock().CalendarMillis() / 1000); }

// 1-millisecond tones from 600 Hz up to below 3000 Hz, then from 3000 Hz
// down to above 600 Hz, in steps of 200 Hz.
void PlaySweep() {
  os::Speaker& speaker = os::CurrentSpeaker();
  for (uint32_t hz = 600; hz < 3000; hz += 200) speaker.Tone(hz, 1);
  for (uint32_t hz = 3000; hz > 600; hz -= 200) speaker.Tone(hz, 1);
}

}  // namespace

uint32_t Deadline(uint32_t seconds) {
  if (seconds < 1 || seconds > kMaxDeadlineSeconds) seconds = kDefaultSeconds;
  return Now() + seconds;
}

int DeadlinePassed(uint32_t deadline) { return Now() >= deadline ? 1 : 0; }

int KeyPressed() {
  int key = 0;
  if (!os::CurrentConsole().TakeWaitingKey(&key)) return 0;
  if (key == 'q' || key == 'Q') os::WaitMillis(os::CurrentClock(), 1000);
  return 1;
}

int AttentionWait(uint16_t seconds, uint16_t pattern) {
  if (seconds == 0 || seconds > kMaxWaitSeconds || pattern != kPatternSweep) return -1;
  uint32_t deadline = Deadline(seconds);
  // Keys pressed between two tests are taken, not echoed.
  os::HeldKeys held;
  for (;;) {
    if (DeadlinePassed(deadline)) break;
    PlaySweep();
    if (KeyPressed()) break;
  }
  return 0;
}

}  // namespace installer
