// Clocks behind an interface: a millisecond clock for the busy waits of the
// modem and TAP dialogues, and a calendar clock for time stamps. Tests put
// a FakeClock in force, so that a 60-second time-out takes no real time.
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

// The busy wait of the old system, "wait until ms milliseconds have passed
// since start", with the same deadline logic but sleeping until the target.
void WaitSince(Clock& clock, uint64_t start, uint64_t ms);

// Waits ms milliseconds from now.
inline void WaitMillis(Clock& clock, uint64_t ms) { WaitSince(clock, clock.Millis(), ms); }

// A clock for tests: time stands still until it is advanced, a sleep jumps
// to its target, and each reading may move it on by a step (so that a loop
// that polls the clock comes to its deadline).
class FakeClock : public Clock {
 public:
  explicit FakeClock(uint64_t millis = 1'000'000, int64_t calendar_millis = 1'798'000'000'000)
      : millis_(millis), calendar_millis_(calendar_millis) {}

  uint64_t Millis() override;
  int64_t CalendarMillis() override;
  void SleepUntil(uint64_t target) override;

  // Moves both clocks on.
  void Advance(uint64_t ms) {
    millis_ += ms;
    calendar_millis_ += static_cast<int64_t>(ms);
  }
  void SetCalendarMillis(int64_t value) { calendar_millis_ = value; }
  // Every reading of Millis() advances the clock by this much afterwards.
  void SetStepPerReading(uint64_t ms) { step_ = ms; }
  // Total time the clock was moved by sleeps.
  uint64_t slept() const { return slept_; }

 private:
  uint64_t millis_;
  int64_t calendar_millis_;
  uint64_t step_ = 0;
  uint64_t slept_ = 0;
};

}  // namespace os
