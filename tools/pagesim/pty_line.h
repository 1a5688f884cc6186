// The modem's line: a pseudo-terminal linked under a name the gateway opens
// as its serial port, and the loop that carries bytes between it and the
// simulated modem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/pagesim/hayes_modem.h"
#include "tools/pagesim/parity.h"
#include "tools/pagesim/stop_signals.h"

namespace pagesim {

class PseudoTerminal {
 public:
  // Creates the terminal in raw mode and links it as dir/name; nothing
  // and *error when that fails.
  static std::unique_ptr<PseudoTerminal> Create(const std::string& dir, const std::string& name,
                                                std::string* error);
  // Removes the link and closes the terminal.
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int fd() const { return master_; }
  const std::string& link() const { return link_; }

 private:
  PseudoTerminal(int master, std::string link) : master_(master), link_(std::move(link)) {}
  int master_;
  std::string link_;
};

struct LineCounts {
  uint64_t parityErrors = 0;  // bytes received with the wrong parity, dropped
};

// Answers as the modem on the terminal until a stop signal. With a parity
// every byte sent gets its parity bit and every byte received is checked
// and stripped (counted in *counts when wrong).
void RunModemLine(PseudoTerminal& pty, HayesModem& modem, Parity parity, StopSignals& stop,
                  LineCounts* counts);

}  // namespace pagesim
