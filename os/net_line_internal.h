// What the plain and the TLS network lines share (os/net_line.h); not for
// use outside them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/files.h"
#include "os/net_line.h"

namespace os::net_internal {

// Milliseconds of the monotonic clock: network waits are real waits, not
// the gateway's clock in force.
uint64_t NowMs();

enum class Wait { kReady, kTimedOut, kStopped, kFailed };

// Waits until fd is ready for events (POLLIN, POLLOUT), until the time
// untilMs, or until stopRequested (asked every quarter second) says true.
Wait WaitFor(int fd, short events, uint64_t untilMs, const std::function<bool()>& stopRequested);

// The base of both lines: the line settings are taken and ignored, the
// time-outs of the control block kept.
class NetPort : public SerialPort {
 public:
  explicit NetPort(UniqueFd fd) : fd_(std::move(fd)) {}
  uint16_t handle() const override { return static_cast<uint16_t>(fd_.get()); }
  bool SetBitRate(uint32_t) override { return true; }
  bool SetLineCharacteristics(uint8_t, uint8_t, uint8_t) override { return true; }
  bool SetModemControl(uint8_t, uint8_t) override { return true; }
  bool SetControl(const SerialControl& control) override {
    control_ = control;
    return true;
  }

 protected:
  int fd() const { return fd_.get(); }
  uint64_t ReadTimeoutMs() const { return uint64_t{control_.readTimeout} * 10u; }
  uint64_t WriteTimeoutMs() const { return uint64_t{control_.writeTimeout} * 10u; }

 private:
  UniqueFd fd_;
  SerialControl control_{100, 10, 0, 0, 0, 0, 0, 0, 0};
};

// Runs the TLS handshake on the connected socket and checks the server.
std::unique_ptr<SerialPort> OpenTls(UniqueFd fd, const NetLineAddress& address,
                                    const NetLineOptions& options, uint64_t untilMs,
                                    std::string* reason);

}  // namespace os::net_internal
