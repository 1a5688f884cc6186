// The console's input behind an interface: lines from standard input, one
// key without echo, and the test for a waiting key. When standard input is
// a terminal, keys are read with the terminal's line mode and echo off for
// that one read (restored after); when it is not (answers fed through a
// pipe), a key is the next byte of standard input. Lines and keys come from
// the same unbuffered stream, so they never overtake one another. Tests put
// a FakeConsole (os/fake_console.h) in force.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

class Console {
 public:
  virtual ~Console() = default;

  // Reads the next line without its line end ("\n", or "\r\n"). Keeps at
  // most max characters and drops the rest of a longer line. False at the
  // end of input when no character was read; a last line without a line
  // feed is still a line.
  virtual bool ReadLine(std::string* line, size_t max) = 0;

  // Waits for one key and gives it (0 to 255), without echo. -1 at the end
  // of input or when there is no input at all.
  virtual int ReadKey() = 0;

  // When a key is waiting, takes it (without echo), stores it in *key and
  // gives true; otherwise gives false at once.
  virtual bool TakeWaitingKey(int* key) = 0;

  // While held (calls nest), a terminal stays out of its line mode and
  // echo between reads, so that a key pressed between two tests for a
  // waiting key is not echoed. Does nothing where there is no terminal.
  virtual void HoldKeys(bool hold) { (void)hold; }
};

// The console of this process: standard input (descriptor 0).
Console& StandardConsole();

// The console in force: the standard one unless a test put another in force.
Console& CurrentConsole();

// Puts a console in force (nullptr: the standard one again). It must stay
// alive while it is in force.
void SetCurrentConsole(Console* console);

// Puts a console in force for the lifetime of this object.
class ScopedConsole {
 public:
  explicit ScopedConsole(Console& console) { SetCurrentConsole(&console); }
  ~ScopedConsole() { SetCurrentConsole(nullptr); }
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;
};

// Holds the keys of the console in force for the lifetime of this object.
class HeldKeys {
 public:
  HeldKeys() { CurrentConsole().HoldKeys(true); }
  ~HeldKeys() { CurrentConsole().HoldKeys(false); }
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
};

}  // namespace os
