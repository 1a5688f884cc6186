// What one WCTP exchange means for the page: delivered, refused by the
// carrier for good, or failed for a reason that may pass (worth another
// attempt later). This is the one place where replies are classified; the
// page sender and a retry queue act on the result.
#pragma once

#include <string>

#include "gateway/transport/wctp/wctp_session.h"

namespace gateway {

enum class WctpOutcome {
  kDelivered,  // HTTP 200, wctp-Success with a successCode 200-299
  kRefused,    // HTTP 200, wctp-Failure with an errorCode outside 500-599
  kTransient,  // anything else: no connection, no reply in time, a TLS
               // failure, an HTTP status other than 200, a reply that is not
               // WCTP, wctp-Failure with an errorCode 500-599
};

// What kind of transient failure it was.
enum class WctpTrouble {
  kNone,          // delivered or refused
  kNoConnection,  // no connection, or the TLS handshake or certificate refused
  kNoReply,       // the request went out, no whole reply came in time
  kCarrierBusy,   // wctp-Failure with an errorCode 500-599
  kBadReply,      // an HTTP status other than 200, or a reply that is not WCTP
};

struct WctpVerdict {
  WctpOutcome outcome = WctpOutcome::kTransient;
  WctpTrouble trouble = WctpTrouble::kBadReply;
  // The carrier's code and text when it sent a wctp-Success or
  // wctp-Failure (code -1 when it sent none, or none that is a number).
  int carrierCode = -1;
  std::string carrierText;
  // One line that says what happened, for the log and the trace, e.g.
  // "errorCode 403 Invalid recipientID", "HTTP status 500",
  // "no connection: Connection refused".
  std::string detail;
};

WctpVerdict ClassifyWctpExchange(const HttpExchange& exchange);

// The carrier's code and text as the router's reason names them: "403
// Invalid recipientID"; the text alone without a code, the code alone
// without a text.
std::string WctpCarrierReason(int code, const std::string& text);

}  // namespace gateway
