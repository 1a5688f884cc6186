#include "gateway/transport/tap_send.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "gateway/intake/page_parts.h"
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

// STX, PIN, CR and access code: what stands ahead of the text in a block.
std::string BlockHead(const PageMessage& page) {
  std::string head;
  head += kStx;
  head += TapCleanField(page.pin);
  head += kCr;
  head += TapCleanField(page.accessCode);
  return head;
}

// Room for the text in a block buffer of bufferSize behind head.
size_t TextRoom(size_t bufferSize, size_t headSize) {
  return bufferSize >= headSize + kBlockTrailer ? bufferSize - headSize - kBlockTrailer : 0;
}

// Composes the page's text as TAP sends it and cuts it into the pages that
// go: one, or up to the service's parts. The text is checked here, before
// any call: 0, or kMsgBlockTooSmall, kMsgNumericOnly or kMsgZeroLength.
uint16_t ComposePages(const PageBuffers& buffers, const ServiceSettings& settings,
                      PageMessage& page, std::vector<std::string>* pages) {
  const size_t room = TextRoom(buffers.blockBuffer.size(), BlockHead(page).size());
  // A buffer too small for the PIN and access code with any text at all
  // (a small "PagerMaxBlock" and long ones) can carry no page.
  if (room == 0) return kMsgBlockTooSmall;
  const size_t length = std::min<size_t>(page.maxMessageLength, room);
  // The parts of one page all go in one call and to one PIN; a numeric
  // pager takes no part numbers ("/").
  size_t parts = std::min<size_t>({page.maxParts, settings.maxBlocksPerCall,
                                   settings.maxPinsPerCall});
  if (page.pagerType == kPagerTypeNumeric) parts = 1;
  const size_t composeRoom = parts > 1 ? std::min<size_t>(length * parts, 0xFFFF) : length;
  std::vector<char> text(composeRoom);
  // The text of all the parts is composed at once: the page's length is
  // theirs for the while.
  const uint16_t savedLength = page.maxMessageLength;
  page.maxMessageLength = static_cast<uint16_t>(composeRoom);
  uint16_t status = PageComposeForSending(page, std::span<char>(text));
  page.maxMessageLength = savedLength;
  if (status == 0) {
    *pages = PageSplitParts(std::string_view(text.data(), page.textLength), length, parts);
  }
  page.text = {};
  page.textLength = 0;
  return status;
}

// Writes the block of page.blockText into the buffer (the text cut where
// the block would not fit) and gives its length; page.text and textLength
// then describe the text in the block.
size_t BuildBlock(std::vector<char>& buffer, PageMessage& page) {
  std::string head = BlockHead(page);
  // A buffer too small for the PIN and access code takes no text at all
  // (ComposePages refuses such a page before it comes here).
  size_t room = TextRoom(buffer.size(), head.size());
  if (room == 0) head.resize(buffer.size() >= kBlockTrailer ? buffer.size() - kBlockTrailer : 0);
  std::copy(head.begin(), head.end(), buffer.begin());
  page.text = std::span<char>(buffer.data() + head.size(), room);
  const size_t textLength = std::min(page.blockText.size(), room);
  std::copy_n(page.blockText.begin(), textLength, page.text.begin());
  page.textLength = static_cast<uint16_t>(textLength);
  size_t length = head.size() + page.textLength;
  buffer[length++] = kCr;
  buffer[length++] = kEtx;
  std::string sum = TapChecksum(std::string_view(buffer.data(), length));
  std::copy(sum.begin(), sum.end(), buffer.begin() + static_cast<ptrdiff_t>(length));
  length += sum.size();
  buffer[length++] = kCr;
  buffer[length] = '\0';
  return length;
}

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

// Delivers one block (a page or one of its parts), opening a call when none
// is connected; blocks is how many this page still needs in the call, all
// of which must fit into one call. Failures of the call are tried again,
// six attempts in all, with a pause after an attempt that got no line.
uint16_t SendPage(TapContext& tap, PagerService& service, PageMessage& page, uint16_t blocks) {
  uint16_t status = 0;
  uint64_t pause = kFirstRetryPauseMs;
  for (int attempt = 0;; ++attempt) {
    tap.failureDetail.clear();
    tap.noLine = false;
    // The parts of a page never go over two calls: a call that has no room
    // left for all of them ends first.
    if (blocks > 1 && attempt == 0 && (service.callFlags & kCallConnected) &&
        PageCallRoom(tap.buffers, service, page.pin) < blocks) {
      (void)TapLogout(tap, service);
    }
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

}  // namespace

void PageSendConfirmation(const TapReporter& reporter, const PageMessage& page) {
  PageSendConfirmation(reporter, page, page.ComposedText());
}

void PageSendConfirmation(const TapReporter& reporter, const PageMessage& page,
                          std::string_view body) {
  if (!reporter.notify) return;
  char subject[sizeof kConfirmationSubject + kPinMax];
  std::snprintf(subject, sizeof subject, kConfirmationSubject, page.pin.c_str());
  (void)reporter.notify(page.originator, kConfirmationSender, subject, body);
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
  size_t length = BuildBlock(tap.buffers.blockBuffer, page);
  if (page.textLength == 0) return kMsgZeroLength;
  std::string_view block(tap.buffers.blockBuffer.data(), length);
  uint16_t status = 0;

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
  // read): the block is delivered, and the caller sees the call's end.
  (void)tap.reader.CallEnded();
  return 0;
}

uint16_t PageSend(TapContext& tap, PagerService& service, PageMessage& page) {
  page.reasonArgument.clear();
  page.sent.clear();
  page.partNumber = 0;
  const uint16_t protocol = service.settings.protocol;
  if (protocol > kProtocolTapBravik && protocol != kProtocolWctp) return kMsgProtocolNotSupported;
  if (service.settings.searchPersonView) PersonLookup(tap.persons, service.settings, page);
  if (protocol == kProtocolWctp) {
    uint16_t status = WctpPageSend(tap, service, page);
    if (status == 0) page.sent.push_back({0, page.textLength});
    return status;
  }
  // A page that must not go out is refused before any call: it opens none
  // and takes no block of one.
  std::vector<std::string> pages;
  if (uint16_t refused = ComposePages(tap.buffers, service.settings, page, &pages); refused != 0) {
    return refused;
  }
  for (size_t i = page.partsDone; i < pages.size(); ++i) {
    page.blockText = pages[i];
    page.partNumber = pages.size() > 1 ? static_cast<uint16_t>(i + 1) : 0;
    uint16_t status = SendPage(tap, service, page, static_cast<uint16_t>(pages.size() - i));
    if (status != 0) return status;  // a part refused ends the others
    page.sent.push_back({page.partNumber, page.textLength});
  }
  if (page.returnReceipt == "1") {
    // Once for the page, with all its parts as they went.
    std::string body;
    for (const std::string& text : pages) body += (body.empty() ? "" : " ") + text;
    PageSendConfirmation(tap.reporter, page, body);
  }
  return 0;
}

}  // namespace gateway
