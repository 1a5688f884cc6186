#include "os/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "os/files.h"
#include "os/path.h"
#include "os/uucp_lock.h"

namespace os {
namespace {

bool BaudToSpeed(uint32_t baud, speed_t* speed) {
  struct Rate {
    uint32_t baud;
    speed_t speed;
  };
  static constexpr Rate kRates[] = {
      {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
      {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
      {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200}};
  for (const Rate& r : kRates) {
    if (r.baud == baud) {
      *speed = r.speed;
      return true;
    }
  }
  return false;
}

// Milliseconds of a time-out in hundredths of a second.
int HundredthsToMillis(uint16_t hundredths) { return static_cast<int>(hundredths) * 10; }

class PosixSerialPort : public SerialPort {
 public:
  PosixSerialPort(UniqueFd fd, std::unique_ptr<UucpLock> lock)
      : lock_(std::move(lock)), fd_(std::move(fd)) {}

  uint16_t handle() const override { return static_cast<uint16_t>(fd_.get()); }

  bool SetBitRate(uint32_t baud) override {
    speed_t speed;
    termios tio;
    if (!BaudToSpeed(baud, &speed) || ::tcgetattr(fd_.get(), &tio) != 0) return false;
    if (::cfsetspeed(&tio, speed) != 0) return false;
    return ::tcsetattr(fd_.get(), TCSANOW, &tio) == 0;
  }

  bool SetLineCharacteristics(uint8_t dataBits, uint8_t parity, uint8_t stopCode) override {
    termios tio;
    if (::tcgetattr(fd_.get(), &tio) != 0) return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    switch (dataBits) {
      case 5: tio.c_cflag |= CS5; break;
      case 6: tio.c_cflag |= CS6; break;
      case 7: tio.c_cflag |= CS7; break;
      case 8: tio.c_cflag |= CS8; break;
      default: return false;
    }
    switch (parity) {
      case kParityNone: break;
      case kParityOdd: tio.c_cflag |= PARENB | PARODD; break;
      case kParityEven: tio.c_cflag |= PARENB; break;
      default: return false;
    }
    if (stopCode == kStopBitsTwo) tio.c_cflag |= CSTOPB;
    if (::tcsetattr(fd_.get(), TCSANOW, &tio) != 0) return false;
    // tcsetattr succeeds when it made any of the changes: a setting the
    // device did not take is a refusal all the same.
    constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CSTOPB;
    termios set;
    return ::tcgetattr(fd_.get(), &set) == 0 && (set.c_cflag & kLineBits) == (tio.c_cflag & kLineBits);
  }

  bool SetModemControl(uint8_t onMask, uint8_t offMask) override {
    int raise = 0;
    int lower = 0;
    if (onMask & kLineDtr) raise |= TIOCM_DTR;
    if (onMask & kLineRts) raise |= TIOCM_RTS;
    if (!(offMask & kLineDtr)) lower |= TIOCM_DTR;
    if (!(offMask & kLineRts)) lower |= TIOCM_RTS;
    if (raise != 0 && !ModemLines(TIOCMBIS, raise)) return false;
    if (lower != 0 && !ModemLines(TIOCMBIC, lower)) return false;
    return true;
  }

  bool SetControl(const SerialControl& control) override {
    control_ = control;
    return true;
  }

  bool Write(std::string_view bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{fd_.get(), POLLOUT, 0};
      int ready = ::poll(&p, 1, HundredthsToMillis(control_.writeTimeout));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
      ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        break;
      }
      done += static_cast<size_t>(n);
    }
    // A write the port took in part counts as done: the modem dialogue
    // notices a lost tail by the answer that does not come.
    return done > 0 || bytes.empty();
  }

  long Read(char* buffer, size_t capacity) override {
    if (capacity == 0) return 0;
    for (;;) {
      pollfd p{fd_.get(), POLLIN, 0};
      int ready = ::poll(&p, 1, HundredthsToMillis(control_.readTimeout));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return -1;
      if (ready == 0) return 0;
      ssize_t n = ::read(fd_.get(), buffer, capacity);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return -1;  // an error, or the line went away
      return static_cast<long>(n);
    }
  }

 private:
  bool ModemLines(unsigned long request, int lines) {
    if (::ioctl(fd_.get(), request, &lines) == 0) return true;
    // A pseudo-terminal has no modem control lines: a software modem on it
    // must work like a real one, so that answer (and only that) is success.
    return errno == ENOTTY || errno == EINVAL;
  }

  // Declared first so that it goes last, after the port is closed.
  std::unique_ptr<UucpLock> lock_;
  UniqueFd fd_;
  SerialControl control_{100, 10, 0, 0, 0, 0, 0, 0, 0};
};

class PosixSerialPorts : public SerialPorts {
 public:
  std::unique_ptr<SerialPort> Open(std::string_view name, int* error) override {
    std::string path = SerialDevicePath(name);
    if (path.empty()) {
      *error = EINVAL;
      return nullptr;
    }
    return OpenDevice(path, error);
  }

  std::unique_ptr<SerialPort> OpenDevice(std::string_view device, int* error) override {
    std::string path(device);
    // Device names, like file names, are found ignoring letter case.
    if (std::optional<std::string> found = ResolveExisting(path)) path = *found;
    // The lock that other serial programs honour comes first, so that the
    // device is never opened while one of them has it.
    std::unique_ptr<UucpLock> lock;
    if (int locked = UucpLock::Take(path, &lock); locked != 0) {
      *error = locked;
      return nullptr;
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
      *error = errno;
      return nullptr;
    }
    // Handle 0 means "no port" to the gateway; never hand out descriptor 0.
    if (fd.get() == 0) {
      fd.Reset(::fcntl(0, F_DUPFD_CLOEXEC, 1));
      if (!fd.valid()) {
        *error = errno;
        return nullptr;
      }
    }
    if (fd.get() > 0xFFFF) {
      *error = EMFILE;
      return nullptr;
    }
    // Exclusive use: others may neither read nor write the port.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      *error = errno;
      return nullptr;
    }
    termios tio;
    if (::tcgetattr(fd.get(), &tio) != 0) {
      *error = errno;
      return nullptr;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0) {
      *error = errno;
      return nullptr;
    }
    // What the line carried before this call is stale.
    ::tcflush(fd.get(), TCIOFLUSH);
    return std::make_unique<PosixSerialPort>(std::move(fd), std::move(lock));
  }
};

std::atomic<SerialPorts*> g_ports{nullptr};

}  // namespace

std::string SerialDevicePath(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  for (char c : name) {
    if (IsSeparator(c) || c == '\0') return {};
  }
  const char* dir = std::getenv("KIVRA_DEVICE_DIR");
  if (dir != nullptr && *dir != '\0') return JoinPath(dir, name);
  std::string path = JoinPath("/dev", name);
  if (TestExists(path) == 0) return path;
  if (name.size() > 3 && EqualsIgnoreCase(name.substr(0, 3), "COM")) {
    int n = 0;
    for (char c : name.substr(3)) {
      if (c < '0' || c > '9') return path;
      n = n * 10 + (c - '0');
    }
    if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return path;
}

SerialPorts& SystemSerialPorts() {
  static PosixSerialPorts ports;
  return ports;
}

SerialPorts& CurrentSerialPorts() {
  SerialPorts* ports = g_ports.load(std::memory_order_acquire);
  return ports != nullptr ? *ports : SystemSerialPorts();
}

void SetCurrentSerialPorts(SerialPorts* ports) { g_ports.store(ports, std::memory_order_release); }

}  // namespace os
