// The terminal as the user left it. A key is read with the terminal's line
// mode and echo off (os/console.h), and a program ended by a signal in the
// middle of that read would leave the terminal so. While a TerminalGuard
// lives, the settings that standard input's terminal had when it was made
// are put back whenever the program ends: at exit (std::exit included) and
// when SIGINT, SIGTERM or SIGHUP ends it; the signal then ends the program
// as it would have, so the caller still sees it. A signal that was ignored
// stays ignored. Without a terminal on standard input it does nothing.
#pragma once

#include <csignal>

namespace installer {

class TerminalGuard {
 public:
  TerminalGuard();
  // Puts the settings back and restores the signals' former handlers.
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

 private:
  struct sigaction saved_[3] = {};
  bool installed_[3] = {};
};

}  // namespace installer
