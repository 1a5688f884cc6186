// Timed waits of the installer: deadlines in whole seconds of calendar
// time, the test for a waiting key, and the audible wait that the memory
// manager uses when memory keeps running out. Time comes from the clock in
// force, keys from the console in force, tones from the speaker in force
// (os/), so tests need no real seconds.
#pragma once

#include <cstdint>

namespace installer {

// The tone pattern of AttentionWait: a rising and a falling sweep.
inline constexpr uint16_t kPatternSweep = 0;

// Calendar time (seconds since 1970) seconds from now when seconds is
// between 1 and 86400, otherwise 300 seconds from now.
uint32_t Deadline(uint32_t seconds);

// 1 when the current time has reached deadline, else 0.
int DeadlinePassed(uint32_t deadline);

// 1 when a key was waiting (it is taken, without echo; for q or Q the call
// then sleeps one second), else 0.
int KeyPressed();

// Plays the pattern again and again until the seconds are up or a key is
// pressed. 0, or -1 when seconds is 0 or above 300 or the pattern is not
// kPatternSweep.
[[nodiscard]] int AttentionWait(uint16_t seconds, uint16_t pattern);

}  // namespace installer
