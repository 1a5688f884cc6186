// Delivering one page to a WCTP service (doc/wctp.md): the text made as for
// TAP, one wctp-SubmitRequest over the scan's kept HTTPS connection, and
// the carrier's answer turned into the gateway's statuses. The retry of a
// page whose exchange failed for a passing reason, and the status each
// outcome gets, are here.
#pragma once

#include <cstdint>

#include "gateway/page_message.h"
#include "gateway/pager_config.h"
#include "gateway/transport/tap_call.h"
#include "gateway/transport/wctp/wctp_outcome.h"

namespace gateway {

// The status of an exchange's outcome: 0 delivered; kMsgRejectedByCarrier
// refused (its text takes the carrier's code and text); for a transient
// failure kMsgNoConnect (no connection, TLS refused), kMsgCouldNotSend (no
// reply in time, or the carrier's 5xx errorCode) or kMsgNotTheResponse
// (an HTTP status other than 200, a reply that is not WCTP). The transient
// statuses are those of a failed TAP call, so whatever retries those
// retries these.
[[nodiscard]] uint16_t WctpStatus(const WctpVerdict& verdict);

// Sends the page to the service's carrier: 0 when it was delivered (then a
// confirmation goes to the originator when the mail asked for a return
// receipt), kMsgNumericOnly or kMsgZeroLength without a request, or the
// WctpStatus of the last attempt; a transient failure is tried again, six
// attempts in all. A page not delivered logs kMsgWctpNotDelivered with the
// service, the PIN and what happened; a refusal puts the carrier's code and
// text into page.reasonArgument. The first page of a scan starts the
// session (and the trace, when tap.modemTrace is on).
[[nodiscard]] uint16_t WctpPageSend(TapContext& tap, PagerService& service, PageMessage& page);

// Ends the scan's WCTP session, if one was started: the connection is
// closed and the trace, when on, goes into the page log.
void WctpEndPass(TapContext& tap);

}  // namespace gateway
