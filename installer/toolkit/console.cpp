#include "installer/toolkit/console.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/clock.h"
#include "os/console.h"

namespace installer {
namespace {

constexpr int kEscape = 0x1B;
// A terminal sends the bytes of one key together; a byte that has not come
// within this time belongs to no key already begun.
constexpr uint64_t kKeyByteWaitMillis = 50;
// Parameter and intermediate bytes taken at most in one escape sequence.
constexpr int kSequenceMax = 32;

// The next byte of a key already begun, or -1 when none comes in time.
int NextKeyByte(os::Console& console) {
  os::Clock& clock = os::CurrentClock();
  const uint64_t deadline = clock.Millis() + kKeyByteWaitMillis;
  for (;;) {
    int byte = 0;
    if (console.TakeWaitingKey(&byte)) return byte;
    if (clock.Millis() >= deadline) return -1;
    os::WaitMillis(clock, 1);
  }
}

// Takes the rest of a key that began with ESC: a control sequence (ESC [,
// parameter and intermediate bytes, one final byte; the Linux console's
// ESC [ [ and one letter), ESC O and one byte, or ESC and the character of
// a key pressed with Alt. A lone ESC is the Escape key.
void TakeEscapeSequence(os::Console& console) {
  int byte = NextKeyByte(console);
  if (byte == 'O') {
    (void)NextKeyByte(console);
  } else if (byte == '[') {
    byte = NextKeyByte(console);
    if (byte == '[') {
      (void)NextKeyByte(console);
      return;
    }
    for (int taken = 0; byte >= 0x20 && byte < 0x40 && taken < kSequenceMax; ++taken) {
      byte = NextKeyByte(console);
    }
  }
}

// The bytes that follow a UTF-8 lead byte in one character.
int ContinuationBytes(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// Waits for one key and takes all of its bytes, so that nothing of it is
// left for the next key or the next answer line.
void ReadWholeKey() {
  os::Console& console = os::CurrentConsole();
  // The terminal stays out of its line mode until the last byte is taken.
  os::HeldKeys held;
  int first = console.ReadKey();
  if (first == kEscape) {
    TakeEscapeSequence(console);
    return;
  }
  for (int rest = ContinuationBytes(first); rest > 0; --rest) {
    if (NextKeyByte(console) < 0) return;
  }
}

}  // namespace

int PressAnyKey() {
  std::fflush(stdout);
  std::fputs("Press any key to continue...", stdout);
  // The prompt has no line end; without this it would stay in the buffer
  // while the program waits.
  std::fflush(stdout);
  ReadWholeKey();
  std::fputs("\r                            \r", stdout);
  return 0;
}

bool ReadLine(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  // Input bypasses the standard streams, so a prompt written without a line
  // end must be put on screen here.
  std::fflush(stdout);
  std::string line;
  if (!os::CurrentConsole().ReadLine(&line, std::min(kLineMax, size - 1))) return false;
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  return true;
}

}  // namespace installer
