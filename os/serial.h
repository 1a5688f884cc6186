// Serial ports behind an interface. The modem driver of the gateway opens a
// port by its configured name (such as COM1), sets bit rate, line
// characteristics, modem control lines and the device control block, and
// reads and writes through it. The POSIX implementation drives a terminal
// device with termios; tests put a fake in force (os/fake_serial.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace os {

// The device control block of a serial port as the driver hands it over.
// Time-outs are in hundredths of a second.
struct SerialControl {
  uint16_t writeTimeout = 0;
  uint16_t readTimeout = 0;
  uint8_t handshake = 0;
  uint8_t flowReplace = 0;
  uint8_t timeouts = 0;
  uint8_t errorChar = 0;
  uint8_t breakChar = 0;
  uint8_t xonChar = 0;
  uint8_t xoffChar = 0;
};

// Modem control line bits of SetModemControl's masks.
inline constexpr uint8_t kLineDtr = 0x01;
inline constexpr uint8_t kLineRts = 0x02;

// Parity codes of SetLineCharacteristics.
inline constexpr uint8_t kParityNone = 0;
inline constexpr uint8_t kParityOdd = 1;
inline constexpr uint8_t kParityEven = 2;

// Stop-bit codes of SetLineCharacteristics.
inline constexpr uint8_t kStopBitsOne = 0;
inline constexpr uint8_t kStopBitsTwo = 2;

// One open serial port. Closing is destruction; the port is closed and its
// lock released when the object goes.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // The handle number the gateway shows and passes around (nonzero).
  virtual uint16_t handle() const = 0;

  // Each setter gives true on success, false when the port refuses it.
  [[nodiscard]] virtual bool SetBitRate(uint32_t baud) = 0;
  // dataBits 5 to 8; parity a kParity code; stopCode a kStopBits code.
  [[nodiscard]] virtual bool SetLineCharacteristics(uint8_t dataBits, uint8_t parity,
                                                    uint8_t stopCode) = 0;
  // A 1 bit in onMask raises that line; a 0 bit in offMask lowers it.
  [[nodiscard]] virtual bool SetModemControl(uint8_t onMask, uint8_t offMask) = 0;
  // Takes over the time-outs of the control block for later reads/writes.
  [[nodiscard]] virtual bool SetControl(const SerialControl& control) = 0;

  // Writes the bytes, waiting up to the write time-out for the port to take
  // them. A write the port takes only in part counts as success; false when
  // nothing could be written or the port failed.
  [[nodiscard]] virtual bool Write(std::string_view bytes) = 0;

  // One read of at most capacity bytes: returns as soon as at least one byte
  // is there, or after the read time-out with 0. -1 when the port failed.
  [[nodiscard]] virtual long Read(char* buffer, size_t capacity) = 0;
};

// Opens ports by name.
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  // Opens the named port for exclusive use, in raw mode with no flow
  // control, holding the port's UUCP-style lock (os/uucp_lock.h) while it
  // is open. On failure gives nullptr and the errno value in *error
  // (EBUSY when another program holds the port's lock).
  virtual std::unique_ptr<SerialPort> Open(std::string_view name, int* error) = 0;
  // The same for a port whose device path the administrator gave (a
  // mapping of its name to, say, /dev/serial/by-id/...). Ports that know
  // their ports by name take the path as the name.
  virtual std::unique_ptr<SerialPort> OpenDevice(std::string_view device, int* error) {
    return Open(device, error);
  }
};

// The device file of a port name: $KIVRA_DEVICE_DIR/<name> when that is
// set, else /dev/<name>, else for COMn /dev/ttyS<n-1>. Empty for a name
// that could leave the device directory (a separator, "." or "..").
std::string SerialDevicePath(std::string_view name);

// The system's serial ports (termios).
SerialPorts& SystemSerialPorts();

// The ports in force: the system's unless a test put others in force.
SerialPorts& CurrentSerialPorts();
void SetCurrentSerialPorts(SerialPorts* ports);

class ScopedSerialPorts {
 public:
  explicit ScopedSerialPorts(SerialPorts& ports) { SetCurrentSerialPorts(&ports); }
  ~ScopedSerialPorts() { SetCurrentSerialPorts(nullptr); }
  ScopedSerialPorts(const ScopedSerialPorts&) = delete;
  ScopedSerialPorts& operator=(const ScopedSerialPorts&) = delete;
};

}  // namespace os
