// TAP over TCP (or TLS): a listening socket, and the loop that takes one
// connection after another, each a call with the far end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/pagesim/line_output.h"
#include "tools/pagesim/line_service.h"
#include "tools/pagesim/stop_signals.h"
#include "tools/pagesim/tls_server.h"

namespace pagesim {

class Listener {
 public:
  // Listens on host:port (port 0: one the system picks); nothing and
  // *error when the address does not resolve or cannot be bound.
  static std::unique_ptr<Listener> Open(const std::string& host, uint16_t port,
                                        std::string* error);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int fd() const { return fd_; }
  // The port it listens on, also when 0 was asked for.
  uint16_t port() const { return port_; }

 private:
  Listener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  uint16_t port_;
};

// Takes connections one after another until a stop signal; each one is a
// call of the service, over TLS when tls is given. A connection that fails
// its TLS handshake is told on standard error and closed; the next one is
// taken.
void RunTcpLine(Listener& listener, TlsServer* tls, const LineFaults& faults,
                LineService& service, StopSignals& stop);

}  // namespace pagesim
