// pagesim's clock and its waits: SIGTERM, SIGINT and SIGHUP are blocked
// except inside Wait, so a stop request ends the wait at once and is never
// lost between two checks.
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstdint>

namespace pagesim {

// Milliseconds of the monotonic clock.
uint64_t NowMillis();

// One per process, for its whole run.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once a stop signal came.
  bool stopped() const;
  // Waits for the descriptors (none when n is 0), a stop signal, or the
  // monotonic time until (UINT64_MAX: no time limit). ppoll's result.
  int Wait(pollfd* fds, nfds_t n, uint64_t until);

 private:
  sigset_t waiting_;  // the mask inside the wait: stop signals let through
  sigset_t before_;   // the mask before this object
};

}  // namespace pagesim
