#include "os/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <atomic>

#include "os/clock.h"

namespace os {
namespace {

// The rate of the clock that divides down to the speaker's frequency.
constexpr uint32_t kTimerHz = 1'193'180;

class ConsoleSpeaker : public Speaker {
 public:
  void Tone(uint32_t hz, uint32_t ms) override {
    // A virtual console plays the tone by itself for the given time; any
    // other standard output refuses the request once, and stays silent.
    if (usable_ && hz > 0) {
      unsigned long arg = (static_cast<unsigned long>(ms) << 16) | (kTimerHz / hz);
      if (::ioctl(1, KDMKTONE, arg) != 0) usable_ = false;
    }
    WaitMillis(CurrentClock(), ms);
  }

 private:
  bool usable_ = true;
};

std::atomic<Speaker*> g_current{nullptr};

}  // namespace

Speaker& SystemSpeaker() {
  static ConsoleSpeaker speaker;
  return speaker;
}

Speaker& CurrentSpeaker() {
  Speaker* speaker = g_current.load(std::memory_order_acquire);
  return speaker != nullptr ? *speaker : SystemSpeaker();
}

void SetCurrentSpeaker(Speaker* speaker) { g_current.store(speaker, std::memory_order_release); }

}  // namespace os
