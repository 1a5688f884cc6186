/*
 * Looks for answers character by character, within a byte limit and a time limit.
 * TapReplyReader::Next first uses up the pending characters and only then asks ReplyWait whether
 * another read may begin, so an answer in the very read that passed a limit still counts.
 */
#include "gateway/transport/tap_reply.h"

#include "gateway/transport/modem.h"
#include "os/clock.h"

namespace gateway {
namespace {

uint64_t NowSeconds() { return os::CurrentClock().Millis() / 1000; }

}  // namespace

ReplyWait::ReplyWait(const TapSettings& settings)
    : now_(NowSeconds()),
      deadline_(now_ + settings.replyTimeout),
      byteLimit_(settings.replyByteLimit) {}

ReplyWait ReplyWait::Within(uint32_t seconds, uint32_t byteLimit) {
  ReplyWait wait(TapSettings{0, seconds});
  wait.byteLimit_ = byteLimit;
  wait.withinMs_ = os::CurrentClock().Millis() + uint64_t{seconds} * 1000u;
  return wait;
}

// Exactly byteLimit_ characters still allow a read. Without withinMs_ the time compared is the
// start of the last read, so a read begun right at the deadline is followed by one more.
bool ReplyWait::Continue() const {
  if (received_ > byteLimit_) return false;
  if (withinMs_) return os::CurrentClock().Millis() < *withinMs_;
  return now_ <= deadline_;
}

uint16_t ReplyWait::Read(ModemDriver& modem, uint16_t port, std::string* reply, uint16_t capacity) {
  now_ = NowSeconds();
  uint16_t status = ModemRead(modem, port, reply, capacity, kReadSeconds);
  if (status != 0) return status;
  received_ += static_cast<uint32_t>(reply->size());
  return 0;
}

void TapReplyReader::Reset() {
  lines_.Reset();
  pending_.clear();
  next_ = 0;
  ended_ = false;
}

uint16_t TapReplyReader::Next(ModemDriver& modem, uint16_t port, ReplyWait& wait, uint16_t capacity,
                              TapAnswer* answer) {
  *answer = TapAnswer::kNone;
  for (;;) {
    while (next_ < pending_.size()) {
      TapAnswer a = lines_.Take(pending_[next_++]);
      if (a == TapAnswer::kNone) continue;
      ended_ = ended_ || TapAnswerEndsCall(a);
      *answer = a;
      return 0;
    }
    pending_.clear();
    next_ = 0;
    if (!wait.Continue()) return 0;
    if (uint16_t status = wait.Read(modem, port, &pending_, capacity); status != 0) return status;
  }
}

bool TapReplyReader::CallEnded() {
  // Take must stand ahead of ended_: if ended_ came first and were true, next_ would not move on
  // and the loop would never end.
  while (next_ < pending_.size())
    ended_ = TapAnswerEndsCall(lines_.Take(pending_[next_++])) || ended_;
  pending_.clear();
  next_ = 0;
  return ended_;
}

}  // namespace gateway
