/*
 * Opens a listening socket and turns the connections it accepts into calls, one at a time.
 * RunTcpLine accepts, adds TLS when a server for it is given, and hands the connection to RunCall,
 * which drives a DirectCall: time and received bytes go in, output comes out and is written back.
 * Both loops sleep in StopSignals::Wait and check for a stop on each pass.
 */
#include "tools/pagesim/tcp_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/pagesim/direct_call.h"

namespace pagesim {
namespace {

// Connections wait here while a call is up: they are taken in turn.
constexpr int kBacklog = 8;

// Needed for port 0, where only the socket knows the number chosen; a failed lookup gives 0.
uint16_t BoundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// One call: until either side ends it or a stop signal comes.
void RunCall(Connection& connection, const LineFaults& faults, LineService& service,
             StopSignals& stop) {
  DirectCall call(NowMillis(), faults, service);
  while (!stop.stopped()) {
    uint64_t now = NowMillis();
    call.Tick(now);
    // Output is taken and written before Finished is checked, so a call that ends on this pass
    // still sends its last bytes.
    std::string out = call.TakeOutput(now);
    if (!out.empty() && !connection.Write(out, stop)) {
      call.PeerClosed(NowMillis());
      return;
    }
    if (call.Finished()) return;
    // Bytes already buffered in the connection would not make the descriptor readable, so the wait
    // is skipped for them.
    if (!connection.Buffered()) {
      pollfd p{connection.fd(), POLLIN, 0};
      // 0 means the call's next event is due, a negative result a signal or a failed wait; either
      // way the loop checks for a stop and ticks again.
      if (stop.Wait(&p, 1, call.NextEvent()) <= 0) continue;
    }
    std::string in;
    switch (connection.Read(&in)) {
      case Connection::ReadResult::kData:
        call.Receive(NowMillis(), in);
        break;
      case Connection::ReadResult::kNothing:
        break;
      case Connection::ReadResult::kClosed:
        call.PeerClosed(NowMillis());
        return;
    }
  }
}

}  // namespace

std::unique_ptr<Listener> Listener::Open(const std::string& host, uint16_t port,
                                         std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int e = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); e != 0) {
    *error = "cannot resolve " + host + ": " + ::gai_strerror(e);
    return nullptr;
  }
  *error = "cannot listen on " + host + ":" + service;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
      *error += std::string(": ") + std::strerror(errno);
      ::close(fd);
      // Back to -1, so the loop tries the next resolved address.
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return nullptr;
  // The text was filled in ahead of the attempts and must not outlive a success.
  error->clear();
  return std::unique_ptr<Listener>(new Listener(fd, BoundPort(fd)));
}

Listener::~Listener() { ::close(fd_); }

void RunTcpLine(Listener& listener, TlsServer* tls, const LineFaults& faults,
                LineService& service, StopSignals& stop) {
  while (!stop.stopped()) {
    pollfd p{listener.fd(), POLLIN, 0};
    if (stop.Wait(&p, 1, UINT64_MAX) <= 0) continue;
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::unique_ptr<Connection> connection;
    if (tls == nullptr) {
      connection = PlainConnection(fd);
    } else {
      std::string error;
      connection = tls->Accept(fd, stop, &error);
      if (!connection) {
        std::fprintf(stderr, "pagesim: TLS handshake failed: %s\n", error.c_str());
        continue;
      }
    }
    RunCall(*connection, faults, service, stop);
  }
}

}  // namespace pagesim
