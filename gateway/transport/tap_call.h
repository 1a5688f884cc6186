// One telephone call to a paging company: opening it (port, modem set-up
// and dialling, the "ID=" prompt, the login), logging out, and closing it.
// Every status is 0 or the number of a message of the gateway's table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/intake/person_lookup.h"
#include "gateway/pager_config.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_reply.h"
#include "gateway/transport/wctp/wctp_pass.h"
#include "host/host_types.h"

namespace gateway {

// What the TAP layer reports outside the line: the modem trace of a call
// into the page log, and mails (the confirmation of an accepted page). The
// running gateway's go to its page log and the mail router; an empty
// function reports nothing.
struct TapReporter {
  std::function<uint16_t()> logModemTrace;
  std::function<HostStatus(std::string_view recipient, std::string_view sender,
                           std::string_view subject, std::string_view body)>
      notify;
};

// What the TAP dialogue works with: the modem driver (through which it also
// logs), the reporter, the gateway's trace settings, and the page buffers and
// WCTP session of the scan going on. One per run, made once the
// configuration is loaded and handed to every TAP operation.
struct TapContext {
  ModemDriver& modem;
  TapReporter reporter{};
  uint16_t modemTrace = 0;  // the gateway's "Log Pager Modem I/O": 1 traces each call
  std::string traceFile{};  // the gateway's trace file of a call
  PageBuffers buffers{};
  TapReplyReader reader{};  // the answers of the call going on
  // What the line said about the last failure to open a call, for the log
  // line of the page: the service, the number or address, and the modem's
  // result or the reason the network line failed ("sky.pager, 5551234:
  // BUSY"). Empty when there is nothing beyond the status.
  std::string failureDetail{};
  // The last TapOpenCall got no line at all: the port could not be opened,
  // the dial failed, or the network line could not be opened.
  bool noLine = false;
  // The WCTP side of the scan going on: made by the first page to a WCTP
  // service, ended by PageRelease (wctp_send.h).
  std::unique_ptr<WctpPass> wctp{};
  // The address book's person view of the scan going on: opened by the
  // first look-up, closed by PageRelease (person_lookup.h).
  PersonBook persons{};
};

// True for a service that is reached over the network ("PagerPhone" of the
// form tcp://HOST:PORT or tls://HOST:PORT) instead of the modem.
bool TapIsNetworkService(const ServiceSettings& settings);

// Reads the reply limits, opens the service's port (traced when tap.modemTrace
// is on) and dials, or for a network service opens its line (within the
// dial's wait, no modem commands), waits for "ID=" and logs in with the
// service's password (traced masked). 0 with the call marked connected in
// callFlags, or kMsgNotTheResponse, kMsgCouldNotSend, kMsgPortError,
// kMsgNoConnect or kMsgStoppedWhilePaging with the port closed again
// (kMsgPortOpenError is logged when the port cannot be opened). Sets
// tap.noLine and tap.failureDetail.
[[nodiscard]] uint16_t TapOpenCall(TapContext& tap, PagerService& service);

// Sends EOT CR and reads the answer in reads of 15 characters, for as long as
// three such reads would take (15 seconds, 45 characters): ESC EOT, "Thank
// you." or "NO CARRIER" end it well, an RS before them gives
// kMsgLogoutViolation, a failed send or read kMsgPortError. The call is closed
// in every case.
[[nodiscard]] uint16_t TapLogout(TapContext& tap, PagerService& service);

// Hangs up (a network line has no modem to hang up), copies the modem trace
// into the page log when the trace is on, closes the port and forgets what
// the call carried.
void TapCloseCall(TapContext& tap, PagerService& service);

}  // namespace gateway
