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

uint16_t ReplyWait::Read(ModemDriver& modem, uint16_t port, std::string* reply, uint16_t capacity) {
  now_ = NowSeconds();
  uint16_t status = ModemRead(modem, port, reply, capacity, kReadSeconds);
  if (status != 0) return status;
  received_ += static_cast<uint32_t>(reply->size());
  return 0;
}

}  // namespace gateway
