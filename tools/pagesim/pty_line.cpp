#include "tools/pagesim/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace pagesim {
namespace {

// A terminal nobody has open reports a hang-up at once on every poll, so
// it is looked at this often instead of watched.
constexpr uint64_t kIdleLookMs = 50;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes what the line takes. The terminal is non-blocking: when its buffer
// is full (the gateway does not read) the rest is lost, as on a real line
// that overruns, and the simulator never stops answering signals.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// True while no one has the terminal's other end open.
bool HungUp(int master) {
  pollfd p{master, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::Create(const std::string& dir,
                                                       const std::string& name,
                                                       std::string* error) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0 || ::grantpt(master) != 0 ||
      ::unlockpt(master) != 0) {
    *error = SystemError("cannot create a pseudo-terminal");
    if (master >= 0) ::close(master);
    return nullptr;
  }
  std::string slave = ::ptsname(master);
  // Raw from the start, so nothing the modem says is echoed or changed
  // before the gateway opens the line.
  int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio;
  if (s < 0 || ::tcgetattr(s, &tio) != 0) {
    *error = SystemError("cannot open " + slave);
    if (s >= 0) ::close(s);
    ::close(master);
    return nullptr;
  }
  ::cfmakeraw(&tio);
  ::tcsetattr(s, TCSANOW, &tio);
  ::close(s);

  std::string link = dir + "/" + name;
  if (::symlink(slave.c_str(), link.c_str()) != 0) {
    *error = SystemError("cannot link " + link);
    ::close(master);
    return nullptr;
  }
  return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, link));
}

PseudoTerminal::~PseudoTerminal() {
  ::unlink(link_.c_str());
  ::close(master_);
}

void RunModemLine(PseudoTerminal& pty, HayesModem& modem, Parity parity, StopSignals& stop,
                  LineCounts* counts) {
  const int master = pty.fd();
  bool hungUp = true;
  char buf[512];
  while (!stop.stopped()) {
    uint64_t now = NowMillis();
    modem.Tick(now);
    std::string out = modem.TakeOutput(now);
    if (!out.empty() && !hungUp) WriteAll(master, AddParity(out, parity));

    uint64_t next = modem.NextEvent();
    if (hungUp) {
      stop.Wait(nullptr, 0, std::min(next, now + kIdleLookMs));
      if (!HungUp(master)) hungUp = false;
      continue;
    }
    pollfd p{master, POLLIN, 0};
    if (stop.Wait(&p, 1, next) <= 0) continue;
    if (p.revents & POLLIN) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        std::string in = CheckParity(std::string_view(buf, static_cast<size_t>(n)), parity,
                                     &counts->parityErrors);
        modem.Receive(NowMillis(), in);
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLIN)) {
      // The gateway closed the line: like a dropped DTR.
      modem.LineDropped(NowMillis());
      hungUp = true;
    }
  }
}

}  // namespace pagesim
