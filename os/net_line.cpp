/*
 * Opens a TCP connection that stands in for a serial port. ParseNetLineAddress turns the text into
 * host and port, OpenNetLine resolves the host and tries its addresses in order, and the connected
 * socket becomes a PlainPort or goes on to OpenTls. One deadline, fixed at the start, is handed to
 * the connection attempts and the handshake alike; afterwards PlainPort takes its time-outs from
 * the control settings. The sockets are non-blocking, so the waiting is done in poll.
 */
#include "os/net_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "os/net_line_internal.h"
#include "os/path.h"

namespace os {
namespace net_internal {

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Polls in slices so that a stop is noticed soon: with 600 ms left and nothing happening it waits
// 250, 250 and 100 ms. A stop is asked for before the time is checked and so wins over an expired
// deadline. kReady also covers an error or hang-up on the socket, which the caller's next call on
// it must bring out; after kFailed, errno is that of poll.
Wait WaitFor(int fd, short events, uint64_t untilMs, const std::function<bool()>& stopRequested) {
  constexpr uint64_t kSliceMs = 250;
  for (;;) {
    if (stopRequested && stopRequested()) return Wait::kStopped;
    uint64_t now = NowMs();
    if (now >= untilMs) return Wait::kTimedOut;
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min(untilMs - now, kSliceMs)));
    if (ready < 0 && errno != EINTR) return Wait::kFailed;
    if (ready > 0) return Wait::kReady;
  }
}

}  // namespace net_internal

namespace {

using net_internal::NowMs;
using net_internal::Wait;
using net_internal::WaitFor;

class PlainPort : public net_internal::NetPort {
 public:
  using NetPort::NetPort;

  bool Write(std::string_view bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      // The time-out starts anew for each piece, so a slow peer that keeps taking bytes does not
      // run into it.
      if (WaitFor(fd(), POLLOUT, NowMs() + WriteTimeoutMs(), nullptr) != Wait::kReady) break;
      // MSG_NOSIGNAL: a peer that has gone is a failed write, not SIGPIPE.
      ssize_t n = ::send(fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0) {
        // The socket may have no room after all; go back to waiting instead of failing.
        if (errno == EINTR || errno == EAGAIN) continue;
        break;
      }
      done += static_cast<size_t>(n);
    }
    return done > 0 || bytes.empty();
  }

  // Gives the bytes read, 0 when none came in time, and -1 for an error or a closed connection.
  // The deadline is set once, so interrupted polls do not lengthen the wait.
  long Read(char* buffer, size_t capacity) override {
    // recv gives 0 for an empty buffer too, which would be taken for a closed connection below.
    if (capacity == 0) return 0;
    const uint64_t until = NowMs() + ReadTimeoutMs();
    for (;;) {
      pollfd p{fd(), POLLIN, 0};
      uint64_t now = NowMs();
      // Once the time is up this polls with 0, which still picks up bytes that have already
      // arrived.
      int ready = ::poll(&p, 1, static_cast<int>(until > now ? until - now : 0));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return -1;
      if (ready == 0) return 0;
      ssize_t n = ::recv(fd(), buffer, capacity, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return -1;  // an error, or the peer closed the connection
      return static_cast<long>(n);
    }
  }
};

std::string ErrnoText(int error) { return std::strerror(error); }

// Connects a non-blocking socket to one address; 0, or the errno value
// (ETIMEDOUT at the time, ECANCELED when stopped).
int ConnectOne(const addrinfo& ai, uint64_t untilMs, const NetLineOptions& options, UniqueFd* out) {
  UniqueFd fd(
      ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (!fd.valid()) return errno;
  if (::connect(fd.get(), ai.ai_addr, ai.ai_addrlen) != 0) {
    // A non-blocking connect normally reports EINPROGRESS and finishes in the background.
    if (errno != EINPROGRESS) return errno;
    switch (WaitFor(fd.get(), POLLOUT, untilMs, options.stopRequested)) {
      case Wait::kReady: break;
      case Wait::kTimedOut: return ETIMEDOUT;
      case Wait::kStopped: return ECANCELED;
      case Wait::kFailed: return errno;
    }
    // The socket turns writable when the attempt ends, well or badly; SO_ERROR tells which.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  // The dialogue writes a few characters at a time and waits for the answer.
  int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The gateway takes handle 0 for "no port".
  if (fd.get() == 0) fd.Reset(::fcntl(0, F_DUPFD_CLOEXEC, 1));
  if (!fd.valid()) return errno;
  // handle() keeps 16 bits, so descriptor 65536 would come out as 0.
  if (fd.get() > 0xFFFF) return EMFILE;
  *out = std::move(fd);
  return 0;
}

}  // namespace

bool IsNetLineAddress(std::string_view text) {
  return text.size() >= 6 && (EqualsIgnoreCase(text.substr(0, 6), "tcp://") ||
                              EqualsIgnoreCase(text.substr(0, 6), "tls://"));
}

std::optional<NetLineAddress> ParseNetLineAddress(std::string_view text) {
  if (!IsNetLineAddress(text)) return std::nullopt;
  NetLineAddress address;
  address.tls = EqualsIgnoreCase(text.substr(0, 3), "tls");
  std::string_view rest = text.substr(6);
  size_t colon;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return std::nullopt;
    }
    address.host = std::string(rest.substr(1, close - 1));
    colon = close + 1;
  } else {
    // The last colon is taken, so "::1:4000" gives the host "::1", which the check below refuses.
    colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    address.host = std::string(rest.substr(0, colon));
    if (address.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
  }
  if (address.host.empty()) return std::nullopt;
  for (char c : address.host) {
    unsigned char u = static_cast<unsigned char>(c);
    // Refuses blanks, control characters and all bytes outside ASCII, as well as the marks of a
    // path, a bracket or a user name.
    if (u <= 0x20 || u >= 0x7F || c == '/' || c == '[' || c == ']' || c == '@') return std::nullopt;
  }
  std::string_view port = rest.substr(colon + 1);
  // Five digits make at most 99999, so the sum below cannot overflow. Leading zeros pass: "00080"
  // is port 80.
  if (port.empty() || port.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  address.port = static_cast<uint16_t>(value);
  return address;
}

std::string NetLineAddressText(const NetLineAddress& address) {
  // A colon is enough to tell, since the parser lets one into a host only from within brackets.
  bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::unique_ptr<SerialPort> OpenNetLine(const NetLineAddress& address,
                                        const NetLineOptions& options, std::string* reason) {
  const uint64_t until = NowMs() + options.timeoutMs;
  const std::string where = NetLineAddressText(address);
  // The address family stays unspecified, so both IPv4 and IPv6 addresses can come back.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (int e = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); e != 0) {
    *reason = where + ": " + (e == EAI_SYSTEM ? ErrnoText(errno) : ::gai_strerror(e));
    return nullptr;
  }
  // Frees the list on every way out from here.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  int error = ENOENT;
  UniqueFd fd;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    error = ConnectOne(*ai, until, options, &fd);
    // A wait that used up the shared deadline leaves no time for another address, and a stop holds
    // for all of them. Other errors, such as a refusal, move on to the next; the last one is
    // reported.
    if (error == 0 || error == ETIMEDOUT || error == ECANCELED) break;
  }
  if (error != 0) {
    if (error == ETIMEDOUT) {
      *reason = where + ": no connection within " + std::to_string(options.timeoutMs / 1000) + " s";
    } else {
      *reason = where + ": " + (error == ECANCELED ? std::string("stopped") : ErrnoText(error));
    }
    return nullptr;
  }
  // The handshake gets what is left: after 10 s of connecting, 50 s of a 60 s limit.
  if (address.tls) return net_internal::OpenTls(std::move(fd), address, options, until, reason);
  return std::make_unique<PlainPort>(std::move(fd));
}

}  // namespace os
