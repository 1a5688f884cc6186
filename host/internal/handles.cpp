#include "host/internal/handles.h"

#include <set>

namespace host {
namespace {

std::set<HostHandle>& UsedNumbers() {
  static std::set<HostHandle> used;
  return used;
}

HostHandle next_number = 1;

}  // namespace

HostHandle AllocateHandleNumber() {
  auto& used = UsedNumbers();
  // Numbers are handed out round the 16-bit space, so that a stale handle
  // is not reused at once by the next object.
  for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
    HostHandle h = next_number;
    next_number = next_number == 0xFFFF ? 1 : static_cast<HostHandle>(next_number + 1);
    if (used.insert(h).second) return h;
  }
  return 0;
}

void ReleaseHandleNumber(HostHandle handle) { UsedNumbers().erase(handle); }

}  // namespace host
