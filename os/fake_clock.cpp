/*
 * Moves a running clock and a calendar clock forward by equal amounts, without really waiting.
 */
#include "os/fake_clock.h"

namespace os {

uint64_t FakeClock::Millis() {
  // The step applies after the reading: from 1000 with step 5, readings give 1000, then 1005.
  uint64_t now = millis_;
  millis_ += step_;
  calendar_millis_ += static_cast<int64_t>(step_);
  return now;
}

int64_t FakeClock::CalendarMillis() { return calendar_millis_; }

void FakeClock::SleepUntil(uint64_t target) {
  if (target > millis_) {
    slept_ += target - millis_;
    calendar_millis_ += static_cast<int64_t>(target - millis_);
    millis_ = target;
  }
}

}  // namespace os
