// One TCP connection as pagesim's TAP line sees it, plain or TLS: bytes in
// when they come, bytes out with a bounded wait, closed on destruction.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tools/pagesim/stop_signals.h"

namespace pagesim {

class Connection {
 public:
  enum class ReadResult { kData, kNothing, kClosed };

  virtual ~Connection() = default;
  virtual int fd() const = 0;
  // What has come in (appended to *out); kNothing when nothing is there
  // yet; kClosed when the peer has closed the connection or it failed.
  virtual ReadResult Read(std::string* out) = 0;
  // Sends all bytes; false when the connection failed or the peer took
  // none of them for kWriteWaitMs (or a stop signal came).
  virtual bool Write(std::string_view bytes, StopSignals& stop) = 0;
  // True when bytes are held that a poll of fd() would not announce.
  virtual bool Buffered() const { return false; }

  static constexpr uint64_t kWriteWaitMs = 5000;
};

// A plain TCP connection on a non-blocking socket, which it owns.
std::unique_ptr<Connection> PlainConnection(int fd);

// Waits until fd is ready for events (POLLIN, POLLOUT) or until the
// monotonic time until; false on a stop signal or at the time.
bool WaitReady(int fd, short events, uint64_t until, StopSignals& stop);

}  // namespace pagesim
