/*
 * Keeps the stop signals blocked outside ppoll, so one that arrives while other code runs stays
 * pending until the next wait. The handler only sets a flag, which Wait and stopped read.
 */
#include "tools/pagesim/stop_signals.h"

#include <time.h>

#include <limits>

namespace pagesim {
namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

uint64_t NowMillis() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

StopSignals::StopSignals() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : kStopSignals) sigaddset(&blocked, sig);
  ::sigprocmask(SIG_BLOCK, &blocked, &before_);
  waiting_ = before_;
  for (int sig : kStopSignals) sigdelset(&waiting_, sig);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
  // A peer that goes away while pagesim writes is a closed line, not an end.
  ::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

bool StopSignals::stopped() const { return g_stop != 0; }

// Swapping the mask and going to sleep are one atomic step in ppoll; a signal pending from before
// interrupts the sleep with -1 and EINTR.
int StopSignals::Wait(pollfd* fds, nfds_t n, uint64_t until) {
  if (stopped()) return -1;
  timespec ts{};
  timespec* limit = nullptr;
  if (until != std::numeric_limits<uint64_t>::max()) {
    uint64_t now = NowMillis();
    // A deadline already past gives 0, which polls without sleeping; 1500 ms left gives 1 s and
    // 500,000,000 ns.
    uint64_t wait = until > now ? until - now : 0;
    ts.tv_sec = static_cast<time_t>(wait / 1000);
    ts.tv_nsec = static_cast<long>(wait % 1000) * 1'000'000;
    limit = &ts;
  }
  return ::ppoll(fds, n, limit, &waiting_);
}

}  // namespace pagesim
