// Clocks behind an interface: a millisecond clock for the busy waits of the
// modem and TAP dialogues, and a calendar clock for time stamps. Tests put
// a FakeClock (os/fake_clock.h) in force, so that a 60-second time-out
// takes no real time.
#pragma once

#include <cstdint>

namespace os {

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds of a monotonic clock with an arbitrary origin.
  virtual uint64_t Millis() = 0;

  // Calendar time: milliseconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t CalendarMillis() = 0;

  // Returns once Millis() has reached target (at once when it has already).
  // The real clock sleeps instead of spinning; a fake one jumps.
  virtual void SleepUntil(uint64_t target) = 0;
};

// The real clocks of the system.
Clock& SystemClock();

// The clock in force: the system's, unless a test put another in force.
Clock& CurrentClock();

// Puts a clock in force (nullptr: the system's again). The clock must stay
// alive while it is in force.
void SetCurrentClock(Clock* clock);

// Puts a clock in force for the lifetime of this object.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) { SetCurrentClock(&clock); }
  ~ScopedClock() { SetCurrentClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// The busy wait of the modem and TAP dialogues, "wait until ms milliseconds
// have passed since start", with its deadline logic but sleeping until the
// target.
void WaitSince(Clock& clock, uint64_t start, uint64_t ms);

// Waits ms milliseconds from now.
inline void WaitMillis(Clock& clock, uint64_t ms) { WaitSince(clock, clock.Millis(), ms); }

}  // namespace os
