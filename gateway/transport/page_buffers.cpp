#include "gateway/transport/page_buffers.h"

#include <new>

#include "gateway/messages.h"
#include "gateway/transport/tap_call.h"

namespace gateway {

PageBuffers& CurrentPageBuffers() {
  static PageBuffers buffers;
  return buffers;
}

uint16_t PagePrepare(PagerService& service) {
  PageBuffers& b = CurrentPageBuffers();
  b.blocksInCall = 0;
  service.callFlags = 0;
  try {
    b.blockBuffer.assign(static_cast<size_t>(service.maxBlockSize) + kBlockOverhead, '\0');
    b.held = true;
    b.pinCounts.assign(service.maxBlocksPerCall, PinCount{});
  } catch (const std::bad_alloc&) {
    PageRelease(service);
    return kMsgNoMemory;
  }
  return 0;
}

void PageRelease(PagerService& service) {
  if (service.callFlags & kCallConnected) (void)TapLogout(service);
  PageBuffers& b = CurrentPageBuffers();
  std::vector<char>().swap(b.blockBuffer);
  std::vector<PinCount>().swap(b.pinCounts);
  b.held = false;
  service.callFlags = 0;
  b.blocksInCall = 0;
}

int PageCallLimitReached(const PagerService& service, const PageMessage& page) {
  PageBuffers& b = CurrentPageBuffers();
  ++b.blocksInCall;
  if (b.blocksInCall > service.maxBlocksPerCall) return 1;
  for (PinCount& entry : b.pinCounts) {
    if (entry.pin.empty()) {
      entry.pin = page.pin;
      entry.count = 1;
      return 0;
    }
    if (entry.pin == page.pin) {
      ++entry.count;
      return entry.count > service.maxPinsPerCall ? 1 : 0;
    }
  }
  return 0;
}

void PageBuffersClearCall() {
  PageBuffers& b = CurrentPageBuffers();
  for (PinCount& entry : b.pinCounts) entry = PinCount{};
  b.blocksInCall = 0;
}

}  // namespace gateway
