/*
 * Moves bytes over a non-blocking socket. Read makes a single recv, while Write loops until all is
 * sent and uses WaitReady whenever the socket takes no more.
 */
#include "tools/pagesim/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pagesim {
namespace {

class Plain : public Connection {
 public:
  explicit Plain(int fd) : fd_(fd) {}
  ~Plain() override { ::close(fd_); }
  int fd() const override { return fd_; }

  ReadResult Read(std::string* out) override {
    char buf[512];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      out->append(buf, static_cast<size_t>(n));
      return ReadResult::kData;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      return ReadResult::kNothing;
    }
    // Zero bytes means the peer has ended its side; other errors are treated the same way.
    return ReadResult::kClosed;
  }

  bool Write(std::string_view bytes, StopSignals& stop) override {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The deadline is set anew for each wait, so a slow peer that keeps taking some bytes can
        // hold Write longer than kWriteWaitMs in all.
        if (!WaitReady(fd_, POLLOUT, NowMillis() + kWriteWaitMs, stop)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Connection> PlainConnection(int fd) { return std::make_unique<Plain>(fd); }

bool WaitReady(int fd, short events, uint64_t until, StopSignals& stop) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = stop.Wait(&p, 1, until);
    if (r > 0) return true;
    // Wait may come back with nothing ready before the time is up; then the loop waits again.
    if (stop.stopped() || NowMillis() >= until) return false;
  }
}

}  // namespace pagesim
