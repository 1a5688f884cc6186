#include "os/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace os {
namespace {

class PosixClock : public Clock {
 public:
  uint64_t Millis() override {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
  }

  int64_t CalendarMillis() override {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }

  void SleepUntil(uint64_t target) override {
    // Sleep on the monotonic clock to an absolute target: a signal that
    // interrupts the sleep resumes it, and the deadline never drifts.
    timespec ts;
    ts.tv_sec = static_cast<time_t>(target / 1000u);
    ts.tv_nsec = static_cast<long>((target % 1000u) * 1'000'000u);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
};

std::atomic<Clock*> g_current{nullptr};

}  // namespace

Clock& SystemClock() {
  static PosixClock clock;
  return clock;
}

Clock& CurrentClock() {
  Clock* clock = g_current.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : SystemClock();
}

void SetCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

void WaitSince(Clock& clock, uint64_t start, uint64_t ms) {
  // Unsigned differences, as the busy wait has them, so a start taken a
  // moment ago or a target already reached both end the wait correctly.
  while (clock.Millis() - start < ms) clock.SleepUntil(start + ms);
}

}  // namespace os
