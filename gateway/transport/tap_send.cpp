#include "gateway/transport/tap_send.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "gateway/intake/page_text.h"
#include "gateway/intake/person_lookup.h"
#include "gateway/messages.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_call.h"
#include "gateway/transport/tap_protocol.h"
#include "gateway/transport/tap_reply.h"
#include "gateway/transport/wctp_send.h"
#include "host/host_types.h"
#include "os/clock.h"

namespace gateway {
namespace {

// Characters after the text: CR, ETX, three checksum characters, CR and
// the terminator the buffer keeps.
constexpr size_t kBlockTrailer = 7;

// Writes the block into the buffer and gives its length, or a status when
// the page must not go out (kMsgNumericOnly, kMsgZeroLength) through *status.
size_t BuildBlock(std::vector<char>& buffer, PageMessage& page, uint16_t* status) {
  std::string head;
  head += kStx;
  head += TapCleanField(page.pin);
  head += kCr;
  head += TapCleanField(page.accessCode);
  // A buffer too small for the PIN and access code with any text at all
  // (a small "PagerMaxBlock" and long ones) can carry no page.
  if (buffer.size() <= head.size() + kBlockTrailer) {
    *status = kMsgBlockTooSmall;
    return 0;
  }
  size_t room = buffer.size() - head.size() - kBlockTrailer;
  std::copy(head.begin(), head.end(), buffer.begin());
  *status = PageComposeForSending(page, std::span<char>(buffer.data() + head.size(), room));
  if (*status != 0) return 0;
  size_t length = head.size() + page.textLength;
  buffer[length++] = kCr;
  buffer[length++] = kEtx;
  std::string sum = TapChecksum(std::string_view(buffer.data(), length));
  std::copy(sum.begin(), sum.end(), buffer.begin() + static_cast<ptrdiff_t>(length));
  length += sum.size();
  buffer[length++] = kCr;
  buffer[length] = '\0';
  *status = 0;
  return length;
}

}  // namespace

void PageSendConfirmation(const TapReporter& reporter, const PageMessage& page) {
  if (!reporter.notify) return;
  char subject[sizeof kConfirmationSubject + kPinMax];
  std::snprintf(subject, sizeof subject, kConfirmationSubject, page.pin.c_str());
  (void)reporter.notify(page.originator, kConfirmationSender, subject, page.ComposedText());
}

uint16_t PageComposeForSending(PageMessage& page, std::span<char> room) {
  page.text = room;
  page.textLength = 0;
  uint16_t composed = room.empty() ? 0 : PageComposeText(page);
  composed = static_cast<uint16_t>(std::min<size_t>(composed, room.size()));
  page.textLength = static_cast<uint16_t>(TapCleanText(std::span<char>(room.data(), composed)));
  if (page.pagerType == kPagerTypeNumeric && PageIsNumeric(page) == 0) return kMsgNumericOnly;
  if (page.textLength == 0) return kMsgZeroLength;
  return 0;
}

uint16_t TapSendBlock(TapContext& tap, PagerService& service, PageMessage& page) {
  TapSettings settings = TapReadSettings();
  uint16_t status = 0;
  size_t length = BuildBlock(tap.buffers.blockBuffer, page, &status);
  if (status != 0) return status;
  std::string_view block(tap.buffers.blockBuffer.data(), length);

  int naks = 0;
  for (;;) {
    // What came before the block answered something earlier: only the end
    // of the call counts from it.
    if (tap.reader.CallEnded()) return kMsgForcedDisconnect;
    if (ModemSend(tap.modem, service.portHandle, block) != 0) return kMsgPortError;
    ReplyWait wait(settings);
    TapAnswer answer = TapAnswer::kNone;
    do {
      status = tap.reader.Next(tap.modem, service.portHandle, wait, kReadCapacity, &answer);
      if (status != 0) return status;
    } while (answer == TapAnswer::kGoAhead || answer == TapAnswer::kThankYou);
    if (answer == TapAnswer::kRs) return kMsgRejectedByCompany;
    if (TapAnswerEndsCall(answer)) return kMsgForcedDisconnect;
    if (answer == TapAnswer::kNone) return kMsgCouldNotSend;
    if (answer == TapAnswer::kAck) break;
    // A NAK: the block again, five times.
    if (naks >= kNakResends) return kMsgChecksumTryLater;
    ++naks;
    tap.modem.log(kMsgChecksumResend, 0, {});
  }
  // The company may end the call right after the ACK (ESC EOT in the same
  // read): the page is delivered, and the caller sees the call's end.
  (void)tap.reader.CallEnded();
  if (page.returnReceipt == "1") PageSendConfirmation(tap.reporter, page);
  return 0;
}

namespace {

// The first pause between two calls that got no line; each further one is
// twice as long.
constexpr uint64_t kFirstRetryPauseMs = 1000;

// Waits ms milliseconds on the clock in force, a second at a time; false
// when the driver is asked to stop meanwhile.
bool PauseUnlessStopped(const ModemDriver& modem, uint64_t ms) {
  os::Clock& clock = os::CurrentClock();
  const uint64_t end = clock.Millis() + ms;
  for (;;) {
    if (ModemStopRequested(modem)) return false;
    uint64_t now = clock.Millis();
    if (now >= end) return true;
    os::WaitMillis(clock, std::min<uint64_t>(end - now, 1000));
  }
}

}  // namespace

uint16_t PageSend(TapContext& tap, PagerService& service, PageMessage& page) {
  page.reasonArgument.clear();
  const uint16_t protocol = service.settings.protocol;
  if (protocol > kProtocolTapBravik && protocol != kProtocolWctp) return kMsgProtocolNotSupported;
  if (service.settings.searchPersonView) PersonLookup(service.settings, page);
  if (protocol == kProtocolWctp) return WctpPageSend(tap, service, page);
  uint16_t status = 0;
  uint64_t pause = kFirstRetryPauseMs;
  for (int attempt = 0;; ++attempt) {
    tap.failureDetail.clear();
    tap.noLine = false;
    if (PageCallLimitReached(tap.buffers, service, page) == 1 &&
        (service.callFlags & kCallConnected)) {
      (void)TapLogout(tap, service);
      (void)PageCallLimitReached(tap.buffers, service, page);
    }
    status = 0;
    if (!(service.callFlags & kCallConnected)) status = TapOpenCall(tap, service);
    if (status == 0) {
      std::vector<char>& buffer = tap.buffers.blockBuffer;
      std::fill(buffer.begin(), buffer.end(), '\0');
      status = TapSendBlock(tap, service, page);
      // The company has ended the call, the line failed, or the gateway
      // stops: a retry (or the next page) needs a new call.
      if (status == kMsgForcedDisconnect || status == kMsgPortError ||
          status == kMsgStoppedWhilePaging || tap.reader.CallEnded()) {
        TapCloseCall(tap, service);
      }
    }
    bool retry = attempt < kAttempts - 1 && status >= kMsgNotTheResponse && status <= kMsgNoConnect;
    if (!retry) break;
    // A port held by another program or a busy line is given time.
    if (tap.noLine) {
      if (!PauseUnlessStopped(tap.modem, pause)) return kMsgStoppedWhilePaging;
      pause *= 2;
    }
  }
  return status;
}

}  // namespace gateway
