// A simulated Hayes-compatible data modem: the command interpreter (with
// the identification and class queries of a data-only modem), dialling,
// the escape to command mode, the loss of carrier when the far end hangs
// up, and the faults the simulator can inject. It is pure logic on a
// millisecond clock given by the caller: bytes from the gateway go in
// through Receive, bytes to the gateway come out of TakeOutput when they
// are due.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "tools/pagesim/line_output.h"
#include "tools/pagesim/line_service.h"

namespace pagesim {

struct ModemOptions {
  uint32_t rate = 9600;             // reported as "CONNECT <rate>"
  uint64_t connectDelayMs = 1000;   // from the dial to its result
  bool noAnswer = false;            // a dial never gets a result
  std::string dialResult;           // e.g. "NO CARRIER", "BUSY"; empty: CONNECT
  bool highBit = false;             // set bit 7 of every byte sent
  std::string noise;                // one noise byte after every byte sent, in turn
  uint64_t charDelayMs = 0;         // time between two bytes sent
  uint64_t guardMs = 1000;          // escape guard time (S12 at start)

  // The faults of the line itself, which a TCP line has too.
  LineFaults lineFaults() const { return LineFaults{highBit, noise, charDelayMs}; }
};

class HayesModem : private LineWriter {
 public:
  HayesModem(const ModemOptions& options, LineService& service);

  // Bytes from the gateway, received at now.
  void Receive(uint64_t now, std::string_view bytes);
  // Lets timers run out (dial results, the escape guard, the service).
  void Tick(uint64_t now);
  // The gateway let go of the line (closed the port): like a dropped DTR,
  // a call in progress ends and the modem returns to command mode.
  void LineDropped(uint64_t now);
  // When the far end hangs up (LineWriter::EndCall), the call ends, the
  // modem returns to command mode and reports "NO CARRIER" after what the
  // far end sent last.

  // The bytes due by now, removed from the output queue.
  std::string TakeOutput(uint64_t now);
  // The earliest time at which something is due (UINT64_MAX: nothing).
  uint64_t NextEvent() const;

  bool online() const { return state_ == State::kOnline; }
  bool connected() const { return connected_; }

 private:
  enum class State { kCommand, kDialling, kOnline };

  void Send(std::string_view bytes) override;  // the service's writes
  void EndCall() override;                     // the service hangs up
  void CarrierCheck(uint64_t now);
  void Output(uint64_t now, std::string_view bytes);
  void Result(uint64_t now, int code, std::string_view words);
  void CommandByte(uint64_t now, char c);
  void DataByte(uint64_t now, char c);
  void ExecuteLine(uint64_t now, const std::string& line);
  // Runs the commands after "AT"; false on an unknown command (ERROR given).
  bool Execute(uint64_t now, std::string_view commands, bool* answered);
  // Output of an information text, as an answer to a query.
  void Information(uint64_t now, std::string_view text);
  void Dial(uint64_t now);
  void Hangup(uint64_t now);
  void Reset();

  ModemOptions options_;
  LineService& service_;
  State state_ = State::kCommand;
  bool connected_ = false;  // a call exists (online or escaped to command mode)
  bool farEndGone_ = false; // the service hung up; the carrier drops next
  uint64_t now_ = 0;

  // Settings.
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  std::map<int, int> registers_;
  uint64_t guard_ = 0;

  std::string commandLine_;
  uint64_t dialDoneAt_ = 0;
  uint64_t lastServiceTick_ = 0;

  // Escape detection in data mode.
  uint64_t lastDataAt_ = 0;
  int plusCount_ = 0;
  uint64_t escapeAt_ = 0;
  std::string held_;

  LineOutput output_;
};

}  // namespace pagesim
