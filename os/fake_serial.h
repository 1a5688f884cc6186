// A serial port for tests: it plays back scripted bytes at given times of
// the clock in force (a FakeClock), answers written text with scripted
// replies, records everything written and every control request, and
// fails on request. The test owns a FakeSerialLine; FakeSerialPorts hands
// out ports that work on it. Library os_test_support.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/serial.h"

namespace os {

class FakeSerialLine {
 public:
  explicit FakeSerialLine(uint16_t handle = 7) : handle_(handle) {}

  // Bytes that arrive at clock time at (milliseconds of Clock::Millis()).
  void Arrive(uint64_t at, std::string_view bytes);
  // Bytes that arrive delay milliseconds after now, one byte every gap ms.
  void ArriveIn(uint64_t delay, std::string_view bytes, uint64_t gap = 0);
  // When the text written since the last reply fired contains trigger, the
  // reply arrives delay milliseconds later. Replies fire in order.
  // The reply's bytes come gap milliseconds apart (one per read, as on a
  // slow line, when gap is not 0).
  void ReplyTo(std::string_view trigger, std::string_view reply, uint64_t delay = 0,
               uint64_t gap = 0);

  // Faults.
  void FailControl(bool fail) { fail_control_ = fail; }
  void FailModemControl(bool fail) { fail_modem_control_ = fail; }
  void FailWrite(bool fail) { fail_write_ = fail; }
  void FailRead(bool fail) { fail_read_ = fail; }
  // Refuses 7 data bits with parity, as Linux does on a pseudo-terminal.
  void RefuseSevenBitParity(bool refuse) { refuse_seven_bit_parity_ = refuse; }

  uint16_t handle() const { return handle_; }
  bool open() const { return open_; }
  const std::string& written() const { return written_; }
  // Each write as it came (one entry per Write call).
  const std::vector<std::string>& writes() const { return writes_; }
  // Control requests as text: "baud 9600", "line 8 0 0", "lines on=3 off=255",
  // "control read=10".
  const std::vector<std::string>& requests() const { return requests_; }
  // Clock times of each write.
  const std::vector<uint64_t>& write_times() const { return write_times_; }
  const SerialControl& control() const { return control_; }

 private:
  friend class FakeSerialPort;
  struct Pending {
    uint64_t at;
    char byte;
  };
  struct Reply {
    std::string trigger;
    std::string reply;
    uint64_t delay;
    uint64_t gap;
  };

  bool Write(std::string_view bytes);
  long Read(char* buffer, size_t capacity);

  uint16_t handle_;
  bool open_ = false;
  bool fail_control_ = false;
  bool fail_modem_control_ = false;
  bool fail_write_ = false;
  bool fail_read_ = false;
  bool refuse_seven_bit_parity_ = false;
  std::deque<Pending> pending_;
  std::deque<Reply> replies_;
  std::string unmatched_;
  std::string written_;
  std::vector<std::string> writes_;
  std::vector<uint64_t> write_times_;
  std::vector<std::string> requests_;
  SerialControl control_;
};

class FakeSerialPorts : public SerialPorts {
 public:
  // The port name opens a port on line (which must outlive its use).
  void Add(std::string name, FakeSerialLine& line) { lines_[std::move(name)] = &line; }
  // Opening any other name fails with ENOENT; this name fails with error.
  void FailOpen(std::string name, int error) { failures_[std::move(name)] = {error, -1}; }
  // Only the next `times` openings of this name fail with error.
  void FailOpen(std::string name, int error, int times) {
    failures_[std::move(name)] = {error, times};
  }

  // Setting the bit rate fails for this rate (as an unknown rate would).
  void RefuseBitRate(uint32_t baud) { refused_baud_ = baud; }

  std::unique_ptr<SerialPort> Open(std::string_view name, int* error) override;

 private:
  std::map<std::string, FakeSerialLine*, std::less<>> lines_;
  struct Failure {
    int error;
    int times;  // -1: every time
  };
  std::map<std::string, Failure, std::less<>> failures_;
  uint32_t refused_baud_ = 0;
};

}  // namespace os
