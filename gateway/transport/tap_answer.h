// What the paging company (and the modem under it) answers, told apart
// line by line. A TAP answer is a line of its own: a reply's text lines
// (message sequences such as "110 1.8" or "211 Page(s) Sent") each end
// with CR, and the control character that decides the reply stands alone
// on the last line, followed by CR (ACK CR, NAK CR, RS CR, ESC EOT CR, and
// the go-ahead ESC "[p" CR). The modem's "NO CARRIER" counts only as a
// whole line too. So an answer holds however its characters are spread
// over reads, and a control character inside other text, or noise, is
// never taken for one.
#pragma once

#include <cstddef>
#include <string>

namespace gateway {

enum class TapAnswer {
  kNone,        // no answer yet: text, an empty line, noise
  kAck,         // accepted
  kNak,         // checksum error: send again
  kRs,          // rejected
  kDisconnect,  // ESC EOT: the company ends the call
  kGoAhead,     // ESC "[p": the company takes blocks
  kNoCarrier,   // the modem lost the call
  kThankYou,    // "Thank you.": an older terminal's goodbye
};

// True for the answers after which the call is gone (ESC EOT, NO CARRIER).
inline bool TapAnswerEndsCall(TapAnswer answer) {
  return answer == TapAnswer::kDisconnect || answer == TapAnswer::kNoCarrier;
}

// The line state of one call's received characters.
class TapAnswerReader {
 public:
  // Takes one received character (bit 7 already cleared); gives the
  // answer that it completes, else kNone.
  TapAnswer Take(char c);

  // Forgets a line begun (a new call starts at the beginning of a line).
  void Reset();

  // A line longer than this is noise up to its end.
  static constexpr size_t kLineLimit = 160;

 private:
  std::string line_;
  bool overlong_ = false;
};

}  // namespace gateway
