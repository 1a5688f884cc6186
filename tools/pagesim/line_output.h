// The bytes pagesim sends down a line, each due at its own time: the line's
// faults (a set bit 7, a noise character after every character, a delay
// between characters) are applied as bytes are queued. Pure logic on the
// caller's millisecond clock; the modem and the TCP call both send through
// one.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace pagesim {

struct LineFaults {
  bool highBit = false;      // set bit 7 of every byte sent
  std::string noise;         // one noise byte after every byte sent, in turn
  uint64_t charDelayMs = 0;  // time between two bytes sent
};

class LineOutput {
 public:
  explicit LineOutput(LineFaults faults) : faults_(std::move(faults)) {}

  // Queues bytes to go out from now on, after what is queued already.
  void Push(uint64_t now, std::string_view bytes);
  // The bytes due by now, removed from the queue.
  std::string Take(uint64_t now);
  // When the first queued byte is due (UINT64_MAX: nothing queued).
  uint64_t NextDue() const;
  bool empty() const { return queue_.empty(); }
  // Drops everything queued (the line went down).
  void Clear() { queue_.clear(); }

 private:
  struct Pending {
    uint64_t at;
    char byte;
  };
  LineFaults faults_;
  std::deque<Pending> queue_;
  uint64_t lastAt_ = 0;
  size_t noiseNext_ = 0;
};

}  // namespace pagesim
