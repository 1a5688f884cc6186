/*
 * Sends a service's pages over WCTP within a pass that the first page opens and WctpEndPass
 * closes. WctpPageSend composes the page, builds one submit, repeats it while the outcome is
 * transient, and turns the last verdict into a status, 0 meaning delivered. The pass lives in
 * tap.wctp and its trace sink refers to tap.modem.trace, so the context must outlive it.
 * WctpEndPass belongs after the last page, as it hands over and closes the trace.
 */
#include "gateway/transport/wctp_send.h"

#include <memory>
#include <string>
#include <vector>

#include "gateway/messages.h"
#include "gateway/transport/modem_dialogue.h"
#include "gateway/transport/modem_trace.h"
#include "gateway/transport/tap_protocol.h"
#include "gateway/transport/tap_send.h"
#include "gateway/transport/wctp/wctp_message_id.h"
#include "gateway/transport/wctp/wctp_request.h"
#include "os/clock.h"

namespace gateway {
namespace {

// The waits of a TAP call serve WCTP too: the dial wait for the connection,
// the reply time limit of PGWTAP.INI for the answer.
WctpEndpoint Endpoint(const ServiceSettings& settings) {
  WctpEndpoint endpoint;
  endpoint.url = settings.phone;
  endpoint.allowPlainHttp = settings.allowPlainHttp;
  endpoint.caFile = settings.caFile;
  // The settings count seconds and the session milliseconds, so 15 becomes 15000.
  endpoint.connectMs = kConnectSeconds * 1000u;
  endpoint.replyMs = TapReadSettings().replyTimeout * 1000u;
  return endpoint;
}

// The exchanges go into the modem trace, so that a pass becomes one "Pager
// Modem Log" document as a TAP call does.
WctpTraceSink TraceSink(ModemTrace& trace) {
  return {[&trace](std::string_view heading) {
    // The length is passed along because a string_view need not end in NUL, and "%.*s" keeps a
    // percent sign in a heading from being read as a format.
    ModemTraceLog(trace, "%.*s", static_cast<int>(heading.size()), heading.data());
          },
          [&trace](std::string_view text, size_t offset, size_t length) {
    ModemTraceText(trace, text, SecretPart{offset, length});
  }};
}

void StartPass(TapContext& tap, const PagerService& service) {
  // The trace is set up before the pass is made, since the pass writes its first heading there as
  // soon as a page is sent.
  ModemSetTraceWanted(tap.modem.trace, tap.modemTrace != 0);
  ModemTraceOpen(tap.modem.trace, tap.traceFile, tap.modem.log);
  tap.wctp = std::make_unique<WctpPass>(Endpoint(service.settings), TraceSink(tap.modem.trace));
}

WctpSubmit Submit(const ServiceSettings& settings, const PageMessage& page) {
  WctpSubmit submit;
  submit.senderId = settings.senderId;
  submit.securityCode = settings.password;
  submit.messageId = WctpMessageId({page.identity});
  submit.recipientId = TapCleanField(page.pin);
  submit.text = std::string(page.ComposedText());
  submit.submitTimestamp = WctpTimestamp(os::CurrentClock().CalendarMillis() / 1000);
  return submit;
}

}  // namespace

uint16_t WctpStatus(const WctpVerdict& verdict) {
  switch (verdict.outcome) {
    case WctpOutcome::kDelivered: return 0;
    case WctpOutcome::kRefused: return kMsgRejectedByCarrier;
    case WctpOutcome::kTransient: break;
  }
  // Reached only for a transient outcome, where the trouble decides the status. kNone and
  // kBadReply fall through to kMsgNotTheResponse.
  switch (verdict.trouble) {
    case WctpTrouble::kNoConnection: return kMsgNoConnect;
    case WctpTrouble::kNoReply:
    case WctpTrouble::kCarrierBusy: return kMsgCouldNotSend;
    case WctpTrouble::kNone:
    case WctpTrouble::kBadReply: break;
  }
  return kMsgNotTheResponse;
}

uint16_t WctpPageSend(TapContext& tap, PagerService& service, PageMessage& page) {
  std::vector<char> room(page.maxMessageLength);
  // A page that cannot be composed returns here, before a pass is opened for it.
  if (uint16_t status = PageComposeForSending(page, room); status != 0) return status;
  if (!tap.wctp) StartPass(tap, service);
  // Built once, ahead of the loop, so every attempt carries the same messageID and timestamp.
  const WctpSubmit submit = Submit(service.settings, page);
  WctpVerdict verdict;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    verdict = tap.wctp->Send(submit);
    // A refusal ends the loop just as a delivery does; only a transient outcome is tried again, at
    // once and at most kAttempts times in all.
    if (verdict.outcome != WctpOutcome::kTransient) break;
  }
  uint16_t status = WctpStatus(verdict);
  if (status == 0) {
    if (page.returnReceipt == "1") PageSendConfirmation(tap.reporter, page);
    return 0;
  }
  // Only a refusal puts the carrier's own code and text into the page's reason; after other
  // failures reasonArgument stays as it was.
  if (status == kMsgRejectedByCarrier) {
    page.reasonArgument = WctpCarrierReason(verdict.carrierCode, verdict.carrierText);
  }
  tap.modem.log(kMsgWctpNotDelivered, 0,
                service.settings.domain + " " + submit.recipientId + ": " + verdict.detail);
  return status;
}

void WctpEndPass(TapContext& tap) {
  // Without an open pass there is nothing to end, so a second call does nothing.
  if (!tap.wctp) return;
  // The pass goes first, and its connection with it, so nothing can write to the trace any more
  // when it is handed over and closed.
  tap.wctp.reset();
  if (ModemTraceOn(tap.modem.trace) && tap.reporter.logModemTrace) {
    uint16_t status = tap.reporter.logModemTrace();
    // A trace that could not be handed over is only logged; the trace is closed all the same.
    if (status != 0) tap.modem.log(status, 0, {});
  }
  ModemTraceClose(tap.modem.trace);
}

}  // namespace gateway
