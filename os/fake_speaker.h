// The speaker fake of os/speaker.h (library os_test_support).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "os/speaker.h"

namespace os {

// A speaker for tests: records every tone and lets it last its time on the
// clock in force.
class FakeSpeaker : public Speaker {
 public:
  void Tone(uint32_t hz, uint32_t ms) override;
  // (hz, ms) of every tone, in order.
  const std::vector<std::pair<uint32_t, uint32_t>>& tones() const { return tones_; }

 private:
  std::vector<std::pair<uint32_t, uint32_t>> tones_;
};

}  // namespace os
