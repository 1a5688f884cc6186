/*
 * Holds the block buffer for one scan and enforces how many blocks a call may carry, in total and
 * per PIN. PagePrepare sizes the storage from the service settings, PageCallLimitReached counts a
 * block, PageCallRoom answers without counting, and PageBuffersClearCall resets the counts for the
 * next call while keeping the memory.
 */
#include "gateway/transport/page_buffers.h"

#include <algorithm>
#include <new>

#include "gateway/messages.h"
#include "gateway/transport/tap_call.h"
#include "gateway/transport/wctp_send.h"

namespace gateway {

uint16_t PagePrepare(TapContext& tap, PagerService& service) {
  PageBuffers& b = tap.buffers;
  b.blocksInCall = 0;
  service.callFlags = 0;
  try {
    b.blockBuffer.assign(static_cast<size_t>(service.settings.maxBlockSize) + kBlockOverhead, '\0');
    b.held = true;
    b.pinCounts.assign(service.settings.maxBlocksPerCall, PinCount{});
  } catch (const std::bad_alloc&) {
    PageRelease(tap, service);
    return kMsgNoMemory;
  }
  return 0;
}

void PageRelease(TapContext& tap, PagerService& service) {
  // Must come first, because the flags that show a connected call are cleared below.
  if (service.callFlags & kCallConnected) (void)TapLogout(tap, service);
  WctpEndPass(tap);
  PageBuffers& b = tap.buffers;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<char>().swap(b.blockBuffer);
  std::vector<PinCount>().swap(b.pinCounts);
  b.held = false;
  service.callFlags = 0;
  b.blocksInCall = 0;
}

int PageCallLimitReached(PageBuffers& b, const PagerService& service, const PageMessage& page) {
  ++b.blocksInCall;
  if (b.blocksInCall > service.settings.maxBlocksPerCall) return 1;
  for (PinCount& entry : b.pinCounts) {
    // Entries fill from the front, so the first free one proves the PIN is new to this call.
    if (entry.pin.empty()) {
      entry.pin = page.pin;
      entry.count = 1;
      return 0;
    }
    if (entry.pin == page.pin) {
      ++entry.count;
      return entry.count > service.settings.maxPinsPerCall ? 1 : 0;
    }
  }
  return 0;
}

uint16_t PageCallRoom(const PageBuffers& b, const PagerService& service, std::string_view pin) {
  const ServiceSettings& settings = service.settings;
  if (b.blocksInCall >= settings.maxBlocksPerCall) return 0;
  uint16_t room = static_cast<uint16_t>(settings.maxBlocksPerCall - b.blocksInCall);
  for (const PinCount& entry : b.pinCounts) {
    if (entry.pin.empty()) break;
    if (entry.pin == pin) {
      // The count can already exceed the limit, and subtracting then would wrap around. With 6
      // blocks left, a PIN limit of 3 and 1 counted, the room is 2.
      uint16_t left = entry.count >= settings.maxPinsPerCall
                          ? 0
                          : static_cast<uint16_t>(settings.maxPinsPerCall - entry.count);
      return std::min(room, left);
    }
  }
  return std::min(room, settings.maxPinsPerCall);
}

void PageBuffersClearCall(PageBuffers& b) {
  for (PinCount& entry : b.pinCounts) entry = PinCount{};
  b.blocksInCall = 0;
}

}  // namespace gateway
