// A call without a modem, as TAP over TCP has it: the connection is the
// call. The service is connected at once (as after CONNECT), gets every
// byte received and answers through the same line faults as the modem's
// line; when the service hangs up, the connection is to be closed once its
// last bytes are out. Pure logic on the caller's millisecond clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/pagesim/line_output.h"
#include "tools/pagesim/line_service.h"

namespace pagesim {

class DirectCall : private LineWriter {
 public:
  // Starts the call: the service is told it is connected.
  DirectCall(uint64_t now, const LineFaults& faults, LineService& service);
  // Ends the call for the service if the connection goes without either
  // side having ended it.
  ~DirectCall() override;
  DirectCall(const DirectCall&) = delete;
  DirectCall& operator=(const DirectCall&) = delete;

  // Bytes from the gateway.
  void Receive(uint64_t now, std::string_view bytes);
  // Lets the service's timers run.
  void Tick(uint64_t now);
  // The gateway closed the connection.
  void PeerClosed(uint64_t now);

  // The bytes due by now.
  std::string TakeOutput(uint64_t now) { return output_.Take(now); }
  // The earliest time at which something is due (UINT64_MAX: nothing).
  uint64_t NextEvent() const;
  // The service hung up and everything it sent is out: close the connection.
  bool Finished() const { return !open_ && output_.empty(); }

 private:
  void Send(std::string_view bytes) override;
  void EndCall() override;
  void Close(uint64_t now);

  LineService& service_;
  LineOutput output_;
  uint64_t now_;
  uint64_t lastTick_;
  bool open_ = true;         // the service takes bytes
  bool hangupAsked_ = false;
};

}  // namespace pagesim
