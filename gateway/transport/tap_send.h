// Delivering one page: its text composed and checked before any call, cut
// into numbered parts when the service allows, each block built in the
// page buffers, sent and confirmed, retried with new calls, and the
// sender's confirmation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "gateway/page_message.h"
#include "gateway/pager_config.h"
#include "gateway/transport/tap_call.h"

namespace gateway {

// Sender and subject of the confirmation of an accepted page ("%s": the
// PIN).
inline constexpr char kConfirmationSender[] = "Pager Gateway Daemon";
inline constexpr char kConfirmationSubject[] = "Message Transmitted Successfully for %s";

// Composes the page's text into room (PageComposeText, at most the page's
// length and room's size) and makes it fit the line (TapCleanText): 0, or
// kMsgNumericOnly for a numeric pager and a text with other characters, or
// kMsgZeroLength for an empty text. page.text and textLength describe it.
// TAP and WCTP pages are made by this one function.
[[nodiscard]] uint16_t PageComposeForSending(PageMessage& page, std::span<char> room);

// Mails the confirmation of an accepted page to its originator (when the
// reporter can mail): its body is the page's composed text, or the given
// body.
void PageSendConfirmation(const TapReporter& reporter, const PageMessage& page);
void PageSendConfirmation(const TapReporter& reporter, const PageMessage& page,
                          std::string_view body);

// Builds the block of page.blockText in the page buffers of tap (STX, PIN,
// CR, access code, the text, CR, ETX, checksum, CR), sends it and waits for
// the answer: 0 when accepted, else kMsgRejectedByCompany,
// kMsgChecksumTryLater, kMsgZeroLength (nothing is sent),
// kMsgForcedDisconnect, kMsgCouldNotSend, kMsgPortError or
// kMsgStoppedWhilePaging. Only whole answers count (tap_answer.h). The call
// stays connected whatever the answer; tap.reader.CallEnded() tells when the
// company ended it (also right after accepting the block). The text is cut
// where the block would not fit its buffer.
[[nodiscard]] uint16_t TapSendBlock(TapContext& tap, PagerService& service, PageMessage& page);

// Delivers one page: composes its text (after the person lookup) and
// refuses, before any call, one that must not go out (kMsgBlockTooSmall,
// kMsgNumericOnly, kMsgZeroLength; also kMsgProtocolNotSupported). A text
// longer than the page's length goes as up to page.maxParts numbered parts
// (PageSplitParts), never more than one call may carry to one PIN, all in
// one call; parts page.partsDone and on are sent, and page.sent lists those
// accepted. Opens a call when none is connected and ends a call that has
// carried its limit (or has no room left for all the parts). Failures of
// the call (kMsgNotTheResponse to kMsgNoConnect) are tried again, six
// attempts per block; after an attempt that got no line (the port held,
// the dial failed) the next waits 1 s, then 2, 4, 8 and 16 s. A call the
// company ended, or whose line failed, is closed, and the next attempt or
// page calls anew. Any other refusal of a part ends the page. Gives 0 when
// every part was accepted (then a confirmation goes to the originator when
// the mail asked for a return receipt), or the reason; kMsgStoppedWhilePaging
// when the driver is asked to stop (the call is hung up; the page must be
// left for later, neither sent nor failed; page.sent lists the parts
// accepted before). tap.failureDetail says more about the last attempt's
// failure to get a line.
// A WCTP service's page goes to WctpPageSend (wctp_send.h) instead, as one
// page (page.sent lists it when delivered); a protocol other than TAP,
// TAP-BRAVIK and WCTP gives kMsgProtocolNotSupported.
[[nodiscard]] uint16_t PageSend(TapContext& tap, PagerService& service, PageMessage& page);

}  // namespace gateway
