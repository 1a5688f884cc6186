// The SNPP server's connections: one thread polls the listening socket and
// every client, frames the clients' lines, hands each to the client's
// Session and sends what it answers. Limits: connections at once (one more
// gets 421 and is closed), line length, the output a client lets pile up,
// and an idle time-out (421 when no complete line came for that long).
// Nothing here blocks but the Backend's own calls.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/files.h"
#include "tools/snpp/session.h"

namespace snpp {

struct ServerOptions {
  SessionOptions session;
  size_t max_connections = 64;
  uint64_t idle_ms = 120'000;
};

class Server {
 public:
  // `listener` is a non-blocking listening socket (see net.h). The
  // backend, clock and stop word must outlive the server. `on_count` (may
  // be empty) hears the number of open connections whenever it changes.
  Server(os::UniqueFd listener, Backend& backend, ServerOptions options, os::Clock& clock,
         const volatile std::sig_atomic_t* stop, std::function<void(size_t)> on_count);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until the stop word is set; then tells every client 421 and
  // closes its connection. Notices the stop word within a quarter second.
  void Run();

 private:
  struct Connection;
  void Accept();
  void Read(Connection& c);
  void Lines(Connection& c);
  void Flush(Connection& c);
  void CheckIdle(Connection& c, uint64_t now);

  os::UniqueFd listener_;
  Backend& backend_;
  ServerOptions options_;
  os::Clock& clock_;
  const volatile std::sig_atomic_t* stop_;
  std::function<void(size_t)> on_count_;
  std::vector<std::unique_ptr<Connection>> connections_;
  uint64_t accept_again_ = 0;  // accepting waits until then (out of descriptors)
};

}  // namespace snpp
