// The system's speaker, for the installer's audible wait. A tone keeps its
// timing whether or not a speaker can be driven: where none can (no Linux
// virtual console on standard output), the tone is silent but still lasts
// its time on the clock in force.
#pragma once

#include <cstdint>

namespace os {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds a tone of hz for ms milliseconds and returns when it is over.
  virtual void Tone(uint32_t hz, uint32_t ms) = 0;
};

// The speaker of this machine.
Speaker& SystemSpeaker();

// The speaker in force: the system's unless a test put another in force.
Speaker& CurrentSpeaker();

// Puts a speaker in force (nullptr: the system's again).
void SetCurrentSpeaker(Speaker* speaker);

class ScopedSpeaker {
 public:
  explicit ScopedSpeaker(Speaker& speaker) { SetCurrentSpeaker(&speaker); }
  ~ScopedSpeaker() { SetCurrentSpeaker(nullptr); }
  ScopedSpeaker(const ScopedSpeaker&) = delete;
  ScopedSpeaker& operator=(const ScopedSpeaker&) = delete;
};

}  // namespace os
