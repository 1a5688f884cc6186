#include "gateway/page_outcome.h"

#include "gateway/messages.h"

namespace gateway {

PageOutcome PageOutcomeOf(uint16_t status) {
  switch (status) {
    case 0: return PageOutcome::kDelivered;
    case kMsgPortError:         // the port could not be opened or written
    case kMsgNoConnect:         // no connection, no "ID="
    case kMsgForcedDisconnect:  // the company ended the call
    case kMsgCouldNotSend:      // the call went dead
    case kMsgNotTheResponse:    // no answer we expected
      return PageOutcome::kTransient;
    default: return PageOutcome::kFinal;
  }
}

}  // namespace gateway
