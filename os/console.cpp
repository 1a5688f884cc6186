#include "os/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

namespace os {
namespace {

constexpr int kInput = 0;

// Reads one byte: 1 when read, 0 at the end of input, -1 on an error.
int ReadByte(unsigned char* byte) {
  for (;;) {
    ssize_t n = ::read(kInput, byte, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

// Turns the terminal's line mode and echo off while it lives; a read waits
// for one byte.
class RawTerminal {
 public:
  RawTerminal() {
    if (::tcgetattr(kInput, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps what was typed ahead; a flush would throw it away.
    active_ = ::tcsetattr(kInput, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) ::tcsetattr(kInput, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

class StandardInputConsole : public Console {
 public:
  bool ReadLine(std::string* line, size_t max) override {
    line->clear();
    size_t total = 0;
    bool lastCr = false;
    unsigned char c;
    for (;;) {
      int got = ReadByte(&c);
      if (got <= 0) return total > 0;
      if (c == '\n') break;
      ++total;
      lastCr = c == '\r';
      if (total <= max) line->push_back(static_cast<char>(c));
    }
    if (lastCr && total <= max) line->pop_back();
    return true;
  }

  int ReadKey() override {
    std::optional<RawTerminal> raw;
    if (held_ == 0 && ::isatty(kInput)) raw.emplace();
    unsigned char c;
    return ReadByte(&c) == 1 ? c : -1;
  }

  bool TakeWaitingKey(int* key) override {
    // A terminal reports a key only outside its line mode.
    std::optional<RawTerminal> raw;
    if (held_ == 0 && ::isatty(kInput)) raw.emplace();
    pollfd p{kInput, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if ((p.revents & (POLLIN | POLLHUP)) == 0) return false;
    unsigned char c;
    if (ReadByte(&c) != 1) return false;  // the end of input is no key
    *key = c;
    return true;
  }

  void HoldKeys(bool hold) override {
    if (hold) {
      if (held_++ == 0 && ::isatty(kInput)) holding_.emplace();
    } else if (held_ > 0 && --held_ == 0) {
      holding_.reset();
    }
  }

 private:
  int held_ = 0;
  std::optional<RawTerminal> holding_;
};

std::atomic<Console*> g_current{nullptr};

}  // namespace

Console& StandardConsole() {
  static StandardInputConsole console;
  return console;
}

Console& CurrentConsole() {
  Console* console = g_current.load(std::memory_order_acquire);
  return console != nullptr ? *console : StandardConsole();
}

void SetCurrentConsole(Console* console) { g_current.store(console, std::memory_order_release); }

}  // namespace os
