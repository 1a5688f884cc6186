// The clock fake of os/clock.h (library os_test_support).
#pragma once

#include <cstdint>

#include "os/clock.h"

namespace os {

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
