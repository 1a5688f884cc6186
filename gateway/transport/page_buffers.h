// The page buffers of one mail file scan and the count of what the current
// call has carried. One set in the TAP context of the run (tap_call.h),
// since one service is scanned at a time; taken by PagePrepare and given
// back by PageRelease.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/page_message.h"
#include "gateway/pager_config.h"

namespace gateway {

// Room a block needs beyond the service's maxBlockSize: STX, PIN, CR and
// access code ahead of the text, CR, ETX, checksum, CR and a terminator
// after it.
inline constexpr size_t kBlockOverhead = 30;

// How many blocks went to one PIN in the current call; an empty pin marks
// a free entry.
struct PinCount {
  std::string pin;
  uint16_t count = 0;
};

struct PageBuffers {
  bool held = false;
  std::vector<char> blockBuffer;     // maxBlockSize + kBlockOverhead bytes
  std::vector<PinCount> pinCounts;   // maxBlocksPerCall entries
  uint16_t blocksInCall = 0;
};

struct TapContext;

// Takes the page buffers of tap for a scan of the service's mail file and
// clears the call's counts and flags: 0, or kMsgNoMemory when memory cannot be
// had.
[[nodiscard]] uint16_t PagePrepare(TapContext& tap, PagerService& service);

// Logs out of a connected call (TapLogout), ends the WCTP session of the
// scan (WctpEndPass) and gives the buffers back.
// Harmless when nothing is held.
void PageRelease(TapContext& tap, PagerService& service);

// Counts one block for the call and for the page's PIN; 1 when the call has
// now carried more than maxBlocksPerCall blocks or the PIN more than
// maxPinsPerCall, else 0.
[[nodiscard]] int PageCallLimitReached(PageBuffers& buffers, const PagerService& service,
                                       const PageMessage& page);

// How many more blocks the current call may carry to pin: what is left of
// maxBlocksPerCall and of maxPinsPerCall for pin (PageCallLimitReached
// counts no limit for a PIN that finds no free entry). Counts nothing.
[[nodiscard]] uint16_t PageCallRoom(const PageBuffers& buffers, const PagerService& service,
                                    std::string_view pin);

// Forgets what the current call carried (the call has ended).
void PageBuffersClearCall(PageBuffers& buffers);

}  // namespace gateway
