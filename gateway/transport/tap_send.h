// Delivering one page: its text composed and checked before any call, cut
// into numbered parts when the service allows, each block built in the
// page buffers, sent and confirmed, retried with new calls, and the
// sender's confirmation.
#pragma once

#include <cstdint>

#include "gateway/page_message.h"
#include "gateway/pager_config.h"
#include "gateway/transport/tap_call.h"

namespace gateway {

// Sender and subject of the confirmation of an accepted page ("%s": the
// PIN).
inline constexpr char kConfirmationSender[] = "Pager Gateway Daemon";
inline constexpr char kConfirmationSubject[] = "Message Transmitted Successfully for %s";

// Builds the block of page.blockText in the page buffers of tap (STX, PIN,
// CR, access code, the text, CR, ETX, checksum, CR), sends it and waits for
// the answer: 0 when accepted, else kMsgRejectedByCompany,
// kMsgChecksumTryLater, kMsgZeroLength (nothing is sent),
// kMsgForcedDisconnect, kMsgCouldNotSend or kMsgPortError. The call stays
// connected whatever the answer. The text is cut where the block would not
// fit its buffer.
[[nodiscard]] uint16_t TapSendBlock(TapContext& tap, PagerService& service, PageMessage& page);

// Delivers one page: composes its text (after the person lookup) and
// refuses, before any call, one that must not go out (kMsgNumericOnly,
// kMsgZeroLength; also kMsgProtocolNotSupported). A text longer than the
// page's length goes as up to page.maxParts numbered parts
// (PageSplitParts), never more than one call may carry to one PIN, all in
// one call; parts page.partsDone and on are sent, and page.sent lists those
// accepted. Opens a call when none is connected and ends a call that has
// carried its limit (or has no room left for all the parts). Failures of
// the call (kMsgNotTheResponse to kMsgNoConnect) are tried again, six
// attempts per block; any other refusal of a part ends the page. Gives 0
// when every part was accepted (then a confirmation goes to the originator
// when the mail asked for a return receipt), or the reason.
[[nodiscard]] uint16_t PageSend(TapContext& tap, PagerService& service, PageMessage& page);

}  // namespace gateway
