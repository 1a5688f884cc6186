/*
 * Queues single characters, each with its due time; Take stops at the first one not yet due, so
 * the queue has to stay in due order.
 */
#include "tools/pagesim/line_output.h"

#include <algorithm>
#include <limits>

namespace pagesim {

void LineOutput::Push(uint64_t now, std::string_view bytes) {
  auto push = [&](char c, uint64_t at) {
    if (faults_.highBit) c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
    queue_.push_back(Pending{at, c});
  };
  for (char c : bytes) {
    // With a 5 ms delay and the last byte at 100, a push at 102 is due at 105.
    uint64_t at = std::max(now, lastAt_ + faults_.charDelayMs);
    push(c, at);
    lastAt_ = at;
    if (!faults_.noise.empty()) {
      push(faults_.noise[noiseNext_], at);
      noiseNext_ = (noiseNext_ + 1) % faults_.noise.size();
    }
  }
}

std::string LineOutput::Take(uint64_t now) {
  std::string out;
  while (!queue_.empty() && queue_.front().at <= now) {
    out += queue_.front().byte;
    queue_.pop_front();
  }
  return out;
}

uint64_t LineOutput::NextDue() const {
  return queue_.empty() ? std::numeric_limits<uint64_t>::max() : queue_.front().at;
}

}  // namespace pagesim
