// One telephone call to a paging company: opening it (port, modem set-up
// and dialling, the "ID=" prompt, the login), logging out, and closing it.
// Every status is 0 or the number of a message of the gateway's table.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "gateway/pager_config.h"
#include "host/host_types.h"

namespace gateway {

// What the TAP layer reports outside the line: the modem trace of a call
// into the page log, and mails (the confirmation of an accepted page). The
// running gateway puts the page log's and the mail router's in force; an
// empty function reports nothing.
struct TapReporter {
  std::function<uint16_t()> logModemTrace;
  std::function<HostStatus(std::string_view recipient, std::string_view sender,
                           std::string_view subject, std::string_view body)>
      notify;
};

// The reporter in force.
TapReporter& CurrentTapReporter();

// Puts a reporter in force for its lifetime.
class ScopedTapReporter {
 public:
  explicit ScopedTapReporter(TapReporter reporter);
  ~ScopedTapReporter();
  ScopedTapReporter(const ScopedTapReporter&) = delete;
  ScopedTapReporter& operator=(const ScopedTapReporter&) = delete;

 private:
  TapReporter previous_;
};

// Reads the reply limits, opens the service's port (traced when the
// gateway's modemTrace is on), dials, waits for "ID=" and logs in with the
// service's password (traced masked). 0 with the
// call marked connected in callFlags, or 13184, 13187, 13188 or 13189 with
// the port closed again (13126 is logged when the port cannot be opened).
[[nodiscard]] uint16_t TapOpenCall(PagerService& service);

// Sends EOT CR and reads up to three answers (15 characters each): ESC
// EOT, "Thank you." or "NO CARRIER" among them end it well, an RS before
// them gives 13185, a failed send or read 13188. The call is closed in
// every case.
[[nodiscard]] uint16_t TapLogout(PagerService& service);

// Hangs up, copies the modem trace into the page log when the trace is on,
// closes the port and forgets what the call carried.
void TapCloseCall(PagerService& service);

}  // namespace gateway
