/*
 * Simulates a serial line on the current clock. Opening by name gives a port that forwards to a
 * line owned by the test; the line records writes and requests and keeps a time-ordered queue of
 * incoming bytes. A write can trigger scripted replies, which enter that queue and come out
 * through later reads. Reads move the clock instead of waiting.
 */
#include "os/fake_serial.h"

#include <cerrno>

#include "os/clock.h"

namespace os {

// Holds no data of its own beyond the refused rate, so the records stay readable on the line after
// the port is gone. The line must outlive the port, whose destructor still writes to it.
class FakeSerialPort : public SerialPort {
 public:
  FakeSerialPort(FakeSerialLine& line, uint32_t refused_baud)
      : line_(line), refused_baud_(refused_baud) {
    line_.open_ = true;
  }
  ~FakeSerialPort() override { line_.open_ = false; }

  uint16_t handle() const override { return line_.handle_; }

  bool SetBitRate(uint32_t baud) override {
    // Requests are recorded before the outcome is decided, so refused ones show up too.
    line_.requests_.push_back("baud " + std::to_string(baud));
    return !line_.fail_control_ && baud != refused_baud_;
  }
  bool SetLineCharacteristics(uint8_t dataBits, uint8_t parity, uint8_t stopCode) override {
    line_.requests_.push_back("line " + std::to_string(dataBits) + " " + std::to_string(parity) +
                              " " + std::to_string(stopCode));
    if (line_.refuse_seven_bit_parity_ && dataBits == 7 && parity != kParityNone) return false;
    return !line_.fail_control_;
  }
  bool SetModemControl(uint8_t onMask, uint8_t offMask) override {
    line_.requests_.push_back("lines on=" + std::to_string(onMask) +
                              " off=" + std::to_string(offMask));
    return !line_.fail_modem_control_;
  }
  bool SetControl(const SerialControl& control) override {
    line_.requests_.push_back("control read=" + std::to_string(control.readTimeout));
    if (line_.fail_control_) return false;
    line_.control_ = control;
    return true;
  }
  bool Write(std::string_view bytes) override { return line_.Write(bytes); }
  long Read(char* buffer, size_t capacity) override { return line_.Read(buffer, capacity); }

 private:
  FakeSerialLine& line_;
  uint32_t refused_baud_;
};

void FakeSerialLine::Arrive(uint64_t at, std::string_view bytes) {
  // Keep the queue in time order; bytes of the same time keep their order.
  auto pos = pending_.end();
  while (pos != pending_.begin() && std::prev(pos)->at > at) --pos;
  // The position is now just behind the last byte due at or before this time, which keeps arrivals
  // of equal time in order.
  for (char c : bytes) {
    // Inserting into a deque invalidates iterators, so the position is taken anew from the result.
    pos = pending_.insert(pos, Pending{at, c});
    ++pos;
  }
}

void FakeSerialLine::ArriveIn(uint64_t delay, std::string_view bytes, uint64_t gap) {
  // The clock is read once, as a reading may itself advance it. At 1000 with delay 5 and gap 2,
  // three bytes are due at 1005, 1007 and 1009.
  uint64_t at = CurrentClock().Millis() + delay;
  for (char c : bytes) {
    Arrive(at, std::string_view(&c, 1));
    at += gap;
  }
}

void FakeSerialLine::ReplyTo(std::string_view trigger, std::string_view reply, uint64_t delay,
                             uint64_t gap) {
  replies_.push_back(Reply{std::string(trigger), std::string(reply), delay, gap});
}

bool FakeSerialLine::Write(std::string_view bytes) {
  if (fail_write_) return false;
  written_.append(bytes);
  writes_.emplace_back(bytes);
  write_times_.push_back(CurrentClock().Millis());
  unmatched_.append(bytes);
  // One write can fire several replies: with triggers "A" and then "B", writing "AB" fires both. A
  // trigger may also be spread over several writes.
  while (!replies_.empty()) {
    size_t at = unmatched_.find(replies_.front().trigger);
    if (at == std::string::npos) break;
    // Text up to the end of the trigger is used up, so the next reply needs text written after it.
    unmatched_.erase(0, at + replies_.front().trigger.size());
    ArriveIn(replies_.front().delay, replies_.front().reply, replies_.front().gap);
    replies_.pop_front();
  }
  return true;
}

long FakeSerialLine::Read(char* buffer, size_t capacity) {
  if (fail_read_) return -1;
  Clock& clock = CurrentClock();
  uint64_t now = clock.Millis();
  // The timeout counts in units of 10 ms: a readTimeout of 10 waits up to 100 ms.
  uint64_t limit = now + static_cast<uint64_t>(control_.readTimeout) * 10u;
  // A byte due exactly at the limit is still delivered; with nothing due by then, the full timeout
  // passes and the read gives 0.
  if (pending_.empty() || pending_.front().at > limit) {
    clock.SleepUntil(limit);
    return 0;
  }
  if (pending_.front().at > now) {
    clock.SleepUntil(pending_.front().at);
    now = pending_.front().at;
  }
  size_t n = 0;
  // Bytes due later stay queued, so a reply with gaps usually comes out one byte per read.
  while (n < capacity && !pending_.empty() && pending_.front().at <= now) {
    buffer[n++] = pending_.front().byte;
    pending_.pop_front();
  }
  return static_cast<long>(n);
}

std::unique_ptr<SerialPort> FakeSerialPorts::Open(std::string_view name, int* error) {
  // Scripted failures come before the lookup, so they also apply to a name that has a line.
  if (auto f = failures_.find(name); f != failures_.end() && f->second.times != 0) {
    *error = f->second.error;
    // A count of 2 fails twice and then stays at 0, which no longer matches; -1 is never counted
    // down.
    if (f->second.times > 0) --f->second.times;
    return nullptr;
  }
  auto l = lines_.find(name);
  if (l == lines_.end()) {
    *error = ENOENT;
    return nullptr;
  }
  if (l->second->open()) {
    *error = EWOULDBLOCK;
    return nullptr;
  }
  // The refused rate is copied here, so changing it later does not affect a port already open.
  return std::make_unique<FakeSerialPort>(*l->second, refused_baud_);
}

}  // namespace os
