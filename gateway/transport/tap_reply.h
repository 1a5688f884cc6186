// The wait for the paging company's answer to a login or a block: reads of
// at most five seconds each, until a decision is found, more characters
// than the byte limit have come, or the time limit has passed since the
// text was sent (on a seconds clock).
#pragma once

#include <cstdint>
#include <string>

#include "gateway/transport/modem.h"
#include "gateway/transport/tap_protocol.h"

namespace gateway {

class ReplyWait {
 public:
  explicit ReplyWait(const TapSettings& settings);

  // True while neither limit has been passed.
  bool Continue() const { return now_ <= deadline_ && received_ <= byteLimit_; }

  // One read into *reply of at most capacity characters: 0, or kMsgPortError.
  [[nodiscard]] uint16_t Read(ModemDriver& modem, uint16_t port, std::string* reply,
                              uint16_t capacity);

 private:
  uint64_t now_;
  uint64_t deadline_;
  uint32_t received_ = 0;
  uint32_t byteLimit_;
};

}  // namespace gateway
