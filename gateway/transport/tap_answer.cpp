/*
 * Gathers received characters into a line and judges it at CR or LF by exact comparison, so a
 * control character counts only when it is the whole line. The thank-you text is the exception,
 * reported at its full stop without a line end.
 */
#include "gateway/transport/tap_answer.h"

#include <string_view>

namespace gateway {
namespace {

constexpr std::string_view kThankYouText = "Thank you.";

TapAnswer LineAnswer(std::string_view line) {
  if (line == "\x06") return TapAnswer::kAck;
  if (line == "\x15") return TapAnswer::kNak;
  if (line == "\x1e") return TapAnswer::kRs;
  if (line == "\x1b\x04") return TapAnswer::kDisconnect;
  if (line == "\x1b[p") return TapAnswer::kGoAhead;
  if (line == "NO CARRIER") return TapAnswer::kNoCarrier;
  return TapAnswer::kNone;
}

}  // namespace

TapAnswer TapAnswerReader::Take(char c) {
  if (c == '\r' || c == '\n') {
    TapAnswer answer = overlong_ ? TapAnswer::kNone : LineAnswer(line_);
    Reset();
    return answer;
  }
  if (overlong_) return TapAnswer::kNone;
  // The 161st character marks the line overlong; its line end then gives kNone and clears the
  // mark.
  if (line_.size() >= kLineLimit) {
    overlong_ = true;
    line_.clear();
    return TapAnswer::kNone;
  }
  line_ += c;
  // Older terminals say goodbye with this text and hang up, often before
  // any line end.
  return line_ == kThankYouText ? TapAnswer::kThankYou : TapAnswer::kNone;
}

void TapAnswerReader::Reset() {
  line_.clear();
  overlong_ = false;
}

}  // namespace gateway
