// Reading the paging company's answers. ReplyWait is the wait for the
// answer to a login or a block: reads of at most five seconds each, until a
// decision is found, more characters than the byte limit have come, or the
// time limit has passed since the text was sent (on a seconds clock, as of
// the start of the last read: a silent line costs the limit and up to two
// reads). ReplyWait::Within is the shorter wait of the go-ahead and the
// logout: no read begins once its time has passed.
// TapReplyReader reads the answers of one call (tap_answer.h): its line
// state lasts the whole call, so an answer holds however its characters
// are spread over reads, and what a read brought past an answer is looked
// at next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gateway/transport/modem.h"
#include "gateway/transport/tap_answer.h"
#include "gateway/transport/tap_protocol.h"

namespace gateway {

class ReplyWait {
 public:
  explicit ReplyWait(const TapSettings& settings);

  // A wait that begins no read once seconds have passed since now (so a
  // silent line costs what seconds / kReadSeconds full reads take), nor
  // once more than byteLimit characters have come.
  static ReplyWait Within(uint32_t seconds, uint32_t byteLimit);

  // True while neither limit has been passed.
  bool Continue() const;

  // One read into *reply of at most capacity characters: 0, kMsgPortError
  // or kMsgStoppedWhilePaging.
  [[nodiscard]] uint16_t Read(ModemDriver& modem, uint16_t port, std::string* reply,
                              uint16_t capacity);

 private:
  uint64_t now_;
  uint64_t deadline_;
  uint32_t received_ = 0;
  uint32_t byteLimit_;
  std::optional<uint64_t> withinMs_;  // Within: no read begins at or after this clock time
};

class TapReplyReader {
 public:
  // A new call: nothing pending, a fresh line, the call not ended.
  void Reset();

  // The next answer: from what an earlier read brought past the last
  // answer, else from reads of at most capacity characters while the wait
  // lasts. 0 with *answer (kNone when the wait ran out first); else the
  // read's kMsgPortError or kMsgStoppedWhilePaging.
  [[nodiscard]] uint16_t Next(ModemDriver& modem, uint16_t port, ReplyWait& wait, uint16_t capacity,
                              TapAnswer* answer);

  // Looks through what is pending, without reading, for the end of the
  // call (ESC EOT, NO CARRIER); whatever else is there answered something
  // earlier and is dropped. True once the call has ended (also when Next
  // gave the end).
  bool CallEnded();

 private:
  TapAnswerReader lines_;
  std::string pending_;
  size_t next_ = 0;
  bool ended_ = false;
};

}  // namespace gateway
