// The serial modem driver: opens and configures the port the modem hangs on,
// raises and lowers its control lines, writes text and characters, waits for an
// expected answer, reads what comes, and closes the port. Each operation traces
// itself (modem_trace.h).
//
// Every operation gives 0 for success or kMsgPortError ("Error opening port.")
// whatever went wrong: the port cannot be opened or configured, a read or write
// fails, or an awaited answer does not come in time; and the waits give
// kMsgStoppedWhilePaging once the driver's stopRequested says so. A port is
// named to the operations by the nonzero handle ModemInit (or ModemOpenLine)
// gave; handle 0 is no port. The driver's state is a ModemDriver handed to
// every operation. Single-threaded; the waits run on the clock in force
// (os/clock.h) and the ports are opened from the ports in force
// (os/serial.h).
//
// A port that cannot carry 7 data bits with parity carries them in 8N1
// frames with the parity bit made by the driver (os/soft_parity.h); the
// trace shows the 7-bit characters either way. Besides serial ports the
// driver opens network lines (ModemOpenLine: TAP over TCP or TLS), which
// the other operations use alike.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/transport/modem_result.h"
#include "gateway/transport/modem_trace.h"
#include "gateway/transport/transport_log.h"
#include "os/serial.h"

namespace gateway {

// Longest port name (such as COM1) the gateway takes.
inline constexpr size_t kPortNameLimit = 5;

// The device control block ModemInit hands to the port: write time-out one
// second, read time-out a tenth, DTR and RTS raised while open, no flow
// control, reads that return as soon as anything is there.
inline constexpr os::SerialControl kModemSerialControl{100, 10, 0x01, 0x40, 0x04, 0, 0, 0, 0};

// The state of the driver: one per run, made by the task body. The open
// ports go with it, and so does a trace file still open.
struct ModemDriver {
  explicit ModemDriver(TransportLog log = StandardErrorLog) : log(std::move(log)) {}

  os::SerialControl serialControl{};  // the control block last handed to a port
  // The open ports by handle. The gateway uses one at a time, but the
  // table keeps a stray handle from reaching the wrong port.
  std::map<uint16_t, std::unique_ptr<os::SerialPort>> ports;
  ModemTrace trace;  // the trace of the call going on
  TransportLog log;  // where the driver and the TAP dialogue log
  // Why the last ModemInit failed, in words for the extra text of its
  // line: "COM1 -> /dev/ttyS0: Permission denied". Empty after a success.
  std::string failure;
  // Asked by every wait, at least once a second: true (the server wants
  // the gateway to stop) ends the wait with kMsgStoppedWhilePaging. Empty:
  // the waits run their whole time.
  std::function<bool()> stopRequested;
};

// The kivra.ini variable that maps a port name to a device path
// ("PagerDevice_COM1=/dev/serial/by-id/usb-..."). TLS lines trust the CA
// file of kCaFileVariable (pager_config.h) instead of the system's store.
inline constexpr char kDeviceMappingPrefix[] = "PagerDevice_";

// The device a port name is mapped to in kivra.ini; empty when it is not.
std::string ModemMappedDevice(std::string_view port);

// True once the driver's stopRequested says so.
bool ModemStopRequested(const ModemDriver& modem);

// Opens the trace (when wanted) and the port (at the device kivra.ini maps
// its name to, if any; holding the port's UUCP-style lock while it is
// open), sets bit rate, line characteristics (data bits 5 to 8; parity 0
// none, 1 odd, 2 even, made in software where the port refuses 7 data bits
// with parity; stop bits 2, any other value one stop bit) and the control
// block. Stores the handle in *portHandle. Nothing stays open after a
// failure, and modem.failure says what failed: the port, its device and the
// system's error ("COM1 -> /dev/ttyS0: in use by another program
// (/var/lock/LCK..ttyS0)"), or the setting the port refused.
[[nodiscard]] uint16_t ModemInit(ModemDriver& modem, std::string_view port, uint16_t* portHandle,
                                 uint16_t baud, uint8_t parity, uint16_t stopBits,
                                 uint16_t dataBits, std::string_view traceFile);

// Opens the trace (when wanted) and a network line in place of a port: the
// "tcp://HOST:PORT" or "tls://HOST:PORT" of a service (os/net_line.h),
// connected within `seconds`; TLS trusts the CA file named by kivra.ini's
// PagerCAFile, else the system's store. The trace records the connection.
// 0 and *portHandle; kMsgNoConnect and *reason when no line came about
// (kMsgStoppedWhilePaging when a stop was asked for meanwhile). Nothing
// stays open after a failure.
[[nodiscard]] uint16_t ModemOpenLine(ModemDriver& modem, std::string_view address,
                                     uint16_t* portHandle, uint16_t seconds,
                                     std::string_view traceFile, std::string* reason);

// Raises DTR and RTS (on) or lowers DTR (off), then waits one second; a failure
// gives kMsgPortError at once.
[[nodiscard]] uint16_t ModemSetDTR(ModemDriver& modem, uint16_t portHandle, bool on);

// Writes text in one write, then waits 5 ms. The secret part is traced as
// one "*" per character.
[[nodiscard]] uint16_t ModemSend(ModemDriver& modem, uint16_t portHandle, std::string_view text,
                                 SecretPart secret = {});

// Writes one character; no wait.
[[nodiscard]] uint16_t ModemSendChar(ModemDriver& modem, uint16_t portHandle, char c);

// Reads until the characters of awaited have come one after the other (bit
// 7 of each byte is cleared), giving 0, or until seconds have passed or a
// read failed, giving kMsgPortError. What came before them does not count.
[[nodiscard]] uint16_t ModemMatch(ModemDriver& modem, uint16_t portHandle, std::string_view awaited,
                                  uint16_t seconds);

// Reads the modem's result lines (modem_result.h) until `wanted` comes,
// giving 0, or until a result ends the wait early (`stopAt`), seconds have
// passed or a read failed, giving kMsgPortError. *got (when given) is the
// result that ended the wait (kNone when none did) and *line its text.
[[nodiscard]] uint16_t ModemAwaitResult(ModemDriver& modem, uint16_t portHandle, ModemResult wanted,
                                        bool (*stopAt)(ModemResult), uint16_t seconds,
                                        ModemResult* got = nullptr, std::string* line = nullptr);

// One read of at most capacity bytes into *text (replaced; bit 7 cleared),
// waiting at most seconds for anything to come. Nothing in time is a
// success with an empty text.
[[nodiscard]] uint16_t ModemRead(ModemDriver& modem, uint16_t portHandle, std::string* text,
                                 uint16_t capacity, uint16_t seconds);

// Traces how many received characters the parity made by the driver has
// dropped for their wrong parity, when there were any.
void ModemTraceLineNoise(ModemDriver& modem, uint16_t portHandle);

// Closes the port (when the handle is nonzero), then closes and deletes the
// trace file. Always 0.
uint16_t ModemTerm(ModemDriver& modem, uint16_t portHandle);

}  // namespace gateway
