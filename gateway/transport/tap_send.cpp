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
#include "host/host_types.h"

namespace gateway {
namespace {

// Characters after the text: CR, ETX, three checksum characters, CR and
// the terminator the buffer keeps.
constexpr size_t kBlockTrailer = 7;

void SendConfirmation(const TapReporter& reporter, const PageMessage& page) {
  if (!reporter.notify) return;
  char subject[sizeof kConfirmationSubject + kPinMax];
  std::snprintf(subject, sizeof subject, kConfirmationSubject, page.pin.c_str());
  (void)reporter.notify(page.originator, kConfirmationSender, subject, page.ComposedText());
}

// Writes the block into the buffer and gives its length, or a status when
// the page must not go out (kMsgNumericOnly, kMsgZeroLength) through *status.
size_t BuildBlock(std::vector<char>& buffer, PageMessage& page, uint16_t* status) {
  std::string head;
  head += kStx;
  head += TapCleanField(page.pin);
  head += kCr;
  head += TapCleanField(page.accessCode);
  // The head always fits: the overhead keeps room for the longest PIN and
  // access code; a buffer too small for them takes no text at all.
  size_t room = 0;
  if (buffer.size() >= head.size() + kBlockTrailer) {
    room = buffer.size() - head.size() - kBlockTrailer;
  } else {
    head.resize(buffer.size() >= kBlockTrailer ? buffer.size() - kBlockTrailer : 0);
  }
  std::copy(head.begin(), head.end(), buffer.begin());
  page.text = std::span<char>(buffer.data() + head.size(), room);
  page.textLength = 0;
  uint16_t composed = room == 0 ? 0 : PageComposeText(page);
  composed = static_cast<uint16_t>(std::min<size_t>(composed, room));
  page.textLength =
      static_cast<uint16_t>(TapCleanText(std::span<char>(page.text.data(), composed)));
  if (page.pagerType == kPagerTypeNumeric && PageIsNumeric(page) == 0) {
    *status = kMsgNumericOnly;
    return 0;
  }
  if (page.textLength == 0) {
    *status = kMsgZeroLength;
    return 0;
  }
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

uint16_t TapSendBlock(TapContext& tap, PagerService& service, PageMessage& page) {
  TapSettings settings = TapReadSettings();
  uint16_t status = 0;
  size_t length = BuildBlock(tap.buffers.blockBuffer, page, &status);
  if (status != 0) return status;
  std::string_view block(tap.buffers.blockBuffer.data(), length);

  int naks = 0;
  status = kMsgCouldNotSend;
  bool decided = false;
  while (!decided) {
    if (ModemSend(tap.modem, service.portHandle, block) != 0) return kMsgPortError;
    ReplyWait wait(settings);
    std::string reply;
    bool resend = false;
    status = kMsgCouldNotSend;
    while (!decided && !resend && wait.Continue()) {
      if (wait.Read(tap.modem, service.portHandle, &reply, kReadCapacity) != 0) {
        return kMsgPortError;
      }
      for (size_t i = 0; i < reply.size() && !decided && !resend; ++i) {
        char c = reply[i];
        if (c == kRs) return kMsgRejectedByCompany;
        if (c == kAck) {
          status = 0;
          decided = true;
        } else if (c == kNak) {
          if (naks >= kNakResends) return kMsgChecksumTryLater;
          ++naks;
          tap.modem.log(kMsgChecksumResend, 0, {});
          resend = true;
        } else if (c == kEsc && i + 1 < reply.size() && reply[i + 1] == kEot) {
          status = kMsgForcedDisconnect;
          decided = true;
        }
      }
    }
    if (!resend) break;
  }
  if (status == 0 && page.returnReceipt == "1") SendConfirmation(tap.reporter, page);
  return status;
}

uint16_t PageSend(TapContext& tap, PagerService& service, PageMessage& page) {
  if (service.settings.protocol > kProtocolTapBravik) return kMsgProtocolNotSupported;
  if (service.settings.searchPersonView) PersonLookup(service.settings, page);
  uint16_t status = 0;
  for (int attempt = 0;; ++attempt) {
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
      // The company has ended the call: a retry needs a new one.
      if (status == kMsgForcedDisconnect) TapCloseCall(tap, service);
    }
    bool retry = attempt < kAttempts - 1 && status >= kMsgNotTheResponse && status <= kMsgNoConnect;
    if (!retry) break;
  }
  return status;
}

}  // namespace gateway
