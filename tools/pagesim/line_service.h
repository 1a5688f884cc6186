// What answers on the far side of a call: once the modem has reported
// CONNECT (or a TCP connection has come in) the line hands the service
// every byte that comes down it and sends whatever the service writes
// back. A paging company is such a service; EchoService sends every byte
// straight back.
#pragma once

#include <cstdint>
#include <string_view>

namespace pagesim {

// The line as a service sees it: what it sends goes to the gateway.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  virtual void Send(std::string_view bytes) = 0;
  // The service hangs up: the call ends once what it sent has gone out
  // (the modem then reports NO CARRIER; a TCP connection is closed). The
  // service hears no more of this call; Disconnected follows.
  virtual void EndCall() = 0;
};

class LineService {
 public:
  virtual ~LineService() = default;
  // The call has come about (the modem reported CONNECT).
  virtual void Connected(uint64_t /*now*/, LineWriter& /*line*/) {}
  // Bytes the gateway sent in data mode.
  virtual void Received(uint64_t now, std::string_view bytes, LineWriter& line) = 0;
  // Called as time passes while connected, for services that answer late.
  virtual void Tick(uint64_t /*now*/, LineWriter& /*line*/) {}
  // The call is over (hang-up, or the gateway closed the port).
  virtual void Disconnected(uint64_t /*now*/) {}
};

class EchoService : public LineService {
 public:
  void Received(uint64_t /*now*/, std::string_view bytes, LineWriter& line) override {
    line.Send(bytes);
  }
};

}  // namespace pagesim
