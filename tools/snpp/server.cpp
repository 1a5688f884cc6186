#include "tools/snpp/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/snpp/net.h"
#include "tools/snpp/snpp_messages.h"

namespace snpp {
namespace {

constexpr int kPollMs = 250;
constexpr size_t kReadChunk = 4096;
// Replies waiting for a client that does not read: no more of its lines are
// handled until they are out.
constexpr size_t kMaxPendingOutput = 16 * 1024;
// How long a connection that is being closed may take to receive its last
// reply.
constexpr uint64_t kLingerMs = 5000;
// How long accepting pauses when the process is out of descriptors.
constexpr uint64_t kAcceptPauseMs = 1000;
// The start of an over-long line that is kept for the session.
constexpr size_t kLongLineStart = 64;

}  // namespace

struct Server::Connection {
  Connection(os::UniqueFd socket, Backend& backend, const SessionOptions& options,
             std::string peer, bool loopback, uint64_t now)
      : fd(std::move(socket)),
        name(peer),
        session(backend, options, std::move(peer), loopback),
        last_line(now) {}

  os::UniqueFd fd;
  std::string name;
  Session session;
  std::string in, out;
  uint64_t last_line;
  bool closing = false;   // ends once `out` is sent
  bool draining = false;  // `out` was sent and our side shut: input is dropped up to the end
  uint64_t closing_since = 0;
  bool dropping = false;  // inside an over-long line, up to its line end
  std::string long_start;
  bool dead = false;
};

Server::Server(os::UniqueFd listener, Backend& backend, ServerOptions options, os::Clock& clock,
               const volatile std::sig_atomic_t* stop, std::function<void(size_t)> on_count)
    : listener_(std::move(listener)),
      backend_(backend),
      options_(std::move(options)),
      clock_(clock),
      stop_(stop),
      on_count_(std::move(on_count)) {
  // A line as long as the longest message still fits, with its command.
  options_.session.limits.max_line =
      std::max(options_.session.limits.max_line, options_.session.limits.max_message + 16);
}

Server::~Server() = default;

void Server::Run() {
  std::vector<pollfd> fds;
  size_t reported = SIZE_MAX;
  while (*stop_ == 0) {
    if (connections_.size() != reported && on_count_) on_count_(connections_.size());
    reported = connections_.size();

    const bool accepting = clock_.Millis() >= accept_again_;
    fds.assign(1, pollfd{listener_.get(), static_cast<short>(accepting ? POLLIN : 0), 0});
    for (auto& c : connections_) {
      short events = 0;
      if (c->draining || (!c->closing && c->out.size() < kMaxPendingOutput)) events |= POLLIN;
      if (!c->out.empty()) events |= POLLOUT;
      fds.push_back(pollfd{c->fd.get(), events, 0});
    }
    // A signal ends the wait early (the host's handlers do not restart it).
    if (::poll(fds.data(), fds.size(), kPollMs) < 0 && errno != EINTR) break;
    if (*stop_ != 0) break;

    for (size_t i = 0; i < connections_.size(); ++i) {
      Connection& c = *connections_[i];
      short got = fds[i + 1].revents;
      if ((got & POLLOUT) != 0) Flush(c);
      if ((got & (POLLIN | POLLHUP | POLLERR)) != 0 && !c.dead) Read(c);
      // The time is taken after the reads: a line read just now must not
      // look older than the clock.
      if (!c.dead) CheckIdle(c, clock_.Millis());
      // Closing at once with unread input would reset the connection and
      // could destroy the last reply before the client reads it: shut our
      // side and read until the client closes too (or the linger is over).
      if (c.closing && c.out.empty() && !c.draining && !c.dead) {
        (void)::shutdown(c.fd.get(), SHUT_WR);
        c.draining = true;
      }
    }
    std::erase_if(connections_, [](const auto& c) { return c->dead; });
    if ((fds[0].revents & POLLIN) != 0) Accept();
  }
  for (auto& c : connections_) {
    c->out += SnppFormat(kMsgStopping) + "\r\n";
    Flush(*c);
  }
  connections_.clear();
  if (on_count_) on_count_(0);
}

void Server::Accept() {
  while (true) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    os::UniqueFd fd(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                              SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) {
      // Out of descriptors the waiting client stays queued; polling for it
      // at once would only spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        accept_again_ = clock_.Millis() + kAcceptPauseMs;
      }
      return;
    }
    std::string name = AddressName(peer);
    if (connections_.size() >= options_.max_connections) {
      std::string refusal = SnppFormat(kMsgTooManyClients) + "\r\n";
      (void)::send(fd.get(), refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      backend_.Log(SnppFormat(kMsgLogTooManyClients,
                              {name, std::to_string(connections_.size())}));
      continue;
    }
    auto c = std::make_unique<Connection>(std::move(fd), backend_, options_.session, name,
                                          IsLoopback(peer), clock_.Millis());
    c->out = c->session.Greeting();
    Flush(*c);
    connections_.push_back(std::move(c));
  }
}

void Server::Read(Connection& c) {
  char buffer[kReadChunk];
  ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    c.dead = true;  // the client went away; what it left unfinished is dropped
    return;
  }
  if (n < 0 || c.draining) return;
  c.in.append(buffer, static_cast<size_t>(n));
  Lines(c);
}

void Server::Lines(Connection& c) {
  const size_t max_line = options_.session.limits.max_line;
  size_t start = 0;
  while (!c.closing && c.out.size() < kMaxPendingOutput) {
    size_t nl = c.in.find('\n', start);
    if (nl == std::string::npos) break;
    std::string_view line(c.in.data() + start, nl - start);
    start = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool keep = true;
    if (c.dropping) {
      c.dropping = false;
      keep = c.session.LongLine(c.long_start, &c.out);
    } else if (line.size() > max_line) {
      keep = c.session.LongLine(line.substr(0, kLongLineStart), &c.out);
    } else {
      keep = c.session.Line(line, &c.out);
    }
    c.last_line = clock_.Millis();
    if (!keep) {
      c.closing = true;
      c.closing_since = c.last_line;
    }
  }
  c.in.erase(0, start);
  // A line that goes on past the limit: its start is kept, the rest dropped
  // up to its line end.
  if (c.in.size() > max_line && c.in.find('\n') == std::string::npos) {
    if (!c.dropping) c.long_start = c.in.substr(0, kLongLineStart);
    c.dropping = true;
    c.in.clear();
  }
  if (!c.out.empty()) Flush(c);
}

void Server::Flush(Connection& c) {
  while (!c.out.empty()) {
    ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
      return;
    }
    c.out.erase(0, static_cast<size_t>(n));
  }
  // Lines that waited for the replies to go out.
  if (!c.closing && !c.dead && c.in.find('\n') != std::string::npos) Lines(c);
}

void Server::CheckIdle(Connection& c, uint64_t now) {
  if (c.closing) {
    if (now - c.closing_since >= kLingerMs) c.dead = true;
    return;
  }
  if (now - c.last_line < options_.idle_ms) return;
  c.out += SnppFormat(kMsgIdle) + "\r\n";
  backend_.Log(SnppFormat(kMsgLogIdle, {c.name, c.session.UserForLog(),
                                        std::to_string(options_.idle_ms / 1000)}));
  c.closing = true;
  c.closing_since = now;
  Flush(c);
}

}  // namespace snpp
