// pagesim: a simulated Hayes modem on a pseudo-terminal, for testing the
// gateway's modem dialogue without hardware.
//
//   pagesim --device-dir DIR --port NAME [options]
//
// creates a pseudo-terminal, links it as DIR/NAME, prints "ready DIR/NAME"
// once it takes commands, and answers like a modem until SIGTERM (or SIGINT,
// SIGHUP), when it removes the link and ends. See Usage() for the options.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "tools/pagesim/company_cli.h"
#include "tools/pagesim/hayes_modem.h"
#include "tools/pagesim/line_service.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

uint64_t NowMillis() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

void Usage() {
  std::fprintf(stderr,
               "usage: pagesim --device-dir DIR --port NAME [options]\n"
               "  --rate N            rate reported in CONNECT (default 9600)\n"
               "  --connect-delay MS  time from dial to result (default 1000)\n"
               "  --no-answer         a dial never gets a result\n"
               "  --dial-result TEXT  answer a dial with TEXT (\"NO CARRIER\", \"BUSY\")\n"
               "  --high-bit          set bit 7 of every character sent\n"
               "  --noise TEXT        one character of TEXT after every character sent\n"
               "  --char-delay MS     time between two characters sent\n"
               "  --guard MS          escape guard time (default 1000)\n");
  std::fputs(pagesim::CompanyUsage(), stderr);
}

bool ParseNumber(const char* text, uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *value = v;
  return true;
}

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

int main(int argc, char** argv) {
  std::string deviceDir;
  std::string port;
  pagesim::ModemOptions options;
  pagesim::CompanyCli company;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto number = [&](uint64_t* out) {
      const char* v = value();
      return v != nullptr && ParseNumber(v, out);
    };
    uint64_t n = 0;
    bool ok = true;
    if (arg == "--device-dir") {
      const char* v = value();
      ok = v != nullptr;
      if (ok) deviceDir = v;
    } else if (arg == "--port") {
      const char* v = value();
      ok = v != nullptr;
      if (ok) port = v;
    } else if (arg == "--rate") {
      ok = number(&n);
      options.rate = static_cast<uint32_t>(n);
    } else if (arg == "--connect-delay") {
      ok = number(&options.connectDelayMs);
    } else if (arg == "--no-answer") {
      options.noAnswer = true;
    } else if (arg == "--dial-result") {
      const char* v = value();
      ok = v != nullptr && *v != '\0';
      if (ok) options.dialResult = v;
    } else if (arg == "--high-bit") {
      options.highBit = true;
    } else if (arg == "--noise") {
      const char* v = value();
      ok = v != nullptr && *v != '\0';
      if (ok) options.noise = v;
    } else if (arg == "--char-delay") {
      ok = number(&options.charDelayMs);
    } else if (arg == "--guard") {
      ok = number(&options.guardMs);
    } else if (pagesim::ParseCompanyOption(arg, value, &company, &ok)) {
    } else {
      ok = false;
    }
    if (!ok) {
      Usage();
      return 2;
    }
  }
  if (deviceDir.empty() || port.empty() || port.find('/') != std::string::npos) {
    Usage();
    return 2;
  }

  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0 || ::grantpt(master) != 0 ||
      ::unlockpt(master) != 0) {
    std::fprintf(stderr, "pagesim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  std::string slave = ::ptsname(master);
  // Raw from the start, so nothing the modem says is echoed or changed
  // before the gateway opens the line.
  int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio;
  if (s < 0 || ::tcgetattr(s, &tio) != 0) {
    std::fprintf(stderr, "pagesim: cannot open %s: %s\n", slave.c_str(), std::strerror(errno));
    return 1;
  }
  ::cfmakeraw(&tio);
  ::tcsetattr(s, TCSANOW, &tio);
  ::close(s);

  std::string link = deviceDir + "/" + port;
  if (::symlink(slave.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "pagesim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
    return 1;
  }

  // Signals are taken only inside the wait, so the loop sees them at once.
  sigset_t blocked, waiting;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, sig);
  ::sigprocmask(SIG_BLOCK, &blocked, &waiting);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // The far end of a call: the paging company, or an echo.
  FILE* pagesFile = nullptr;
  if (!company.pagesFile.empty()) {
    pagesFile = std::fopen(company.pagesFile.c_str(), "ae");
    if (pagesFile == nullptr) {
      std::fprintf(stderr, "pagesim: cannot open %s: %s\n", company.pagesFile.c_str(),
                   std::strerror(errno));
      ::unlink(link.c_str());
      return 1;
    }
  }
  pagesim::PagingCompany paging(company.options, [pagesFile](const pagesim::AcceptedPage& page) {
    if (pagesFile == nullptr) return;
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    std::string line = pagesim::PageJsonLine(page, ms);
    std::fwrite(line.data(), 1, line.size(), pagesFile);
    std::fflush(pagesFile);
  });
  pagesim::EchoService echo;
  pagesim::LineService& service =
      company.enabled ? static_cast<pagesim::LineService&>(paging) : echo;
  pagesim::HayesModem modem(options, service);
  std::printf("ready %s\n", link.c_str());
  std::fflush(stdout);

  bool hungUp = true;
  char buf[512];
  while (!g_stop) {
    uint64_t now = NowMillis();
    modem.Tick(now);
    std::string out = modem.TakeOutput(now);
    if (!out.empty() && !hungUp) WriteAll(master, out);

    uint64_t next = modem.NextEvent();
    int64_t wait = next == std::numeric_limits<uint64_t>::max()
                       ? -1
                       : static_cast<int64_t>(next > now ? next - now : 0);
    if (hungUp) {
      // A terminal nobody has open reports a hang-up at once on every poll:
      // look again every 50 ms instead of watching it.
      timespec ts{0, 50'000'000};
      if (wait >= 0 && wait < 50) ts.tv_nsec = static_cast<long>(wait) * 1'000'000;
      ::ppoll(nullptr, 0, &ts, &waiting);
      if (!HungUp(master)) hungUp = false;
      continue;
    }
    pollfd p{master, POLLIN, 0};
    timespec ts{};
    if (wait >= 0) {
      ts.tv_sec = static_cast<time_t>(wait / 1000);
      ts.tv_nsec = static_cast<long>(wait % 1000) * 1'000'000;
    }
    int ready = ::ppoll(&p, 1, wait >= 0 ? &ts : nullptr, &waiting);
    if (ready <= 0) continue;
    if (p.revents & POLLIN) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        modem.Receive(NowMillis(), std::string_view(buf, static_cast<size_t>(n)));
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
  ::unlink(link.c_str());
  ::close(master);
  if (pagesFile != nullptr) std::fclose(pagesFile);
  return 0;
}
