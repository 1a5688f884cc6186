/*
 * Opens a serial port or a network line, files it in the driver's table under its handle and looks
 * it up there for each later operation. Both ways of opening start the trace first and close it
 * again on failure; after a success it stays open until ModemTerm. The control block in the driver
 * is shared state: opening resets it whole, while the waits and ModemRead change its read time-out
 * and hand it over again before they read. ModemMatch and ModemAwaitResult share one reading loop
 * and differ in the test they give it.
 */
#include "gateway/transport/modem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "gateway/messages.h"
#include "gateway/pager_config.h"
#include "host/host.h"
#include "os/clock.h"
#include "os/net_line.h"
#include "os/soft_parity.h"
#include "os/uucp_lock.h"

namespace gateway {
namespace {

// Longest device path or CA file name taken from kivra.ini.
constexpr uint16_t kIniPathBuffer = 256;
// The longest piece of a wait between two questions to stopRequested.
constexpr uint64_t kStopSliceMs = 1000;

os::SerialPort* Port(ModemDriver& modem, uint16_t handle) {
  auto it = modem.ports.find(handle);
  return it == modem.ports.end() ? nullptr : it->second.get();
}

// The stop-bit code of the configured stop bits: 2 for two, one stop bit
// for everything else (the setting is a plain number; one stop bit is what
// every modem takes).
uint8_t StopBitCode(uint16_t stopBits) {
  return stopBits == 2 ? os::kStopBitsTwo : os::kStopBitsOne;
}

bool HandControlBlock(ModemDriver& modem, os::SerialPort& port) {
  return port.SetControl(modem.serialControl);
}

long TraceMillis(uint64_t ms) { return static_cast<long>(ms); }

std::string IniValue(std::string_view name) {
  std::array<char, kIniPathBuffer> value{};
  uint16_t length = HostGetIniString(name, value.data(), value.size());
  return std::string(value.data(), std::min<size_t>(length, value.size() - 1));
}

// "COM1 -> /dev/ttyS0: why": the port, the device it stands for, the cause.
std::string PortFailure(const std::string& port, const std::string& device,
                        std::string_view why) {
  return port + " -> " + (device.empty() ? "(no device)" : device) + ": " + std::string(why);
}

// Why a port could not be opened, in words: a port another program holds
// names the lock that says so.
std::string OpenError(int error, const std::string& device) {
  if (error != EBUSY) return std::strerror(error);
  return "in use by another program (" + os::UucpLockPath(device) + ")";
}

// Registers an opened port under its handle; false (and the port closed)
// when its handle cannot be told apart.
bool Register(ModemDriver& modem, std::unique_ptr<os::SerialPort> port, uint16_t* portHandle) {
  uint16_t handle = port->handle();
  // Handle 0 stands for no port, and storing under a handle already in the table would close the
  // port in use there.
  if (handle == 0 || Port(modem, handle) != nullptr) return false;
  modem.ports[handle] = std::move(port);
  if (portHandle != nullptr) *portHandle = handle;
  return true;
}

}  // namespace

std::string ModemMappedDevice(std::string_view port) {
  return IniValue(std::string(kDeviceMappingPrefix) + std::string(port));
}

bool ModemStopRequested(const ModemDriver& modem) {
  // The first test matters: calling an empty std::function throws, and a driver without the
  // callback just runs its waits to the end.
  return modem.stopRequested && modem.stopRequested();
}

uint16_t ModemInit(ModemDriver& modem, std::string_view port, uint16_t* portHandle, uint16_t baud,
                   uint8_t parity, uint16_t stopBits, uint16_t dataBits,
                   std::string_view traceFile) {
  // Cleared first, so that after a failed open the caller holds 0, which ModemTerm takes without
  // closing any port.
  if (portHandle != nullptr) *portHandle = 0;
  ModemTraceOpen(modem.trace, traceFile, modem.log);
  std::string name(port);
  ModemTraceLog(modem.trace, "ModemInit: Port %s: baud=%d; Parity=%d;Stop=%d;Data=%d", name.c_str(),
                baud, parity, stopBits, dataBits);
  ModemTraceFlush(modem.trace);

  modem.failure.clear();
  int error = 0;
  std::unique_ptr<os::SerialPort> opened;
  std::string device;
  if (port.empty()) {
    modem.failure = "no port name";
  } else if (port.size() > kPortNameLimit) {
    modem.failure = "the port name \"" + name + "\" is longer than " +
                    std::to_string(kPortNameLimit) + " characters";
  } else {
    device = ModemMappedDevice(port);
    if (device.empty()) {
      device = os::SerialDevicePath(port);
      opened = os::CurrentSerialPorts().Open(port, &error);
    } else {
      ModemTraceLog(modem.trace, "ModemInit: Device %s", device.c_str());
      opened = os::CurrentSerialPorts().OpenDevice(device, &error);
    }
    if (opened == nullptr) modem.failure = PortFailure(name, device, OpenError(error, device));
  }
  if (opened == nullptr) {
    ModemTraceClose(modem.trace);
    return kMsgPortError;
  }
  // An earlier wait may have left its own read time-out in the block, so each open starts from the
  // defaults.
  modem.serialControl = kModemSerialControl;
  // Kept only to compare addresses: a different one in opened afterwards means the software parity
  // port has taken its place.
  os::SerialPort* plain = opened.get();
  const char* refused = nullptr;
  // The width is checked before the cast to eight bits below, which would turn 264 into 8.
  if (dataBits > 0xFF || !opened->SetBitRate(baud)) {
    refused = "the bit rate was refused";
  } else if (!os::SetLineOrSoftParity(&opened, static_cast<uint8_t>(dataBits), parity,
                                      StopBitCode(stopBits))) {
    refused = "the data bits, parity or stop bits were refused";
  } else if (!HandControlBlock(modem, *opened)) {
    refused = "the time-outs were refused";
  }
  if (refused == nullptr && opened.get() != plain) {
    ModemTraceLog(modem.trace, "ModemInit: parity made by the driver in 8N1 frames");
    ModemTraceFlush(modem.trace);
  }
  // Registering comes last, so the table holds only ports that took every setting; one refused
  // earlier closes with opened on return.
  if (refused == nullptr && !Register(modem, std::move(opened), portHandle)) {
    refused = "the port is open already";
  }
  if (refused != nullptr) {
    modem.failure = PortFailure(name, device, refused);
    ModemTraceClose(modem.trace);
    return kMsgPortError;
  }
  return 0;
}

uint16_t ModemOpenLine(ModemDriver& modem, std::string_view address, uint16_t* portHandle,
                       uint16_t seconds, std::string_view traceFile, std::string* reason) {
  if (portHandle != nullptr) *portHandle = 0;
  reason->clear();
  ModemTraceOpen(modem.trace, traceFile, modem.log);
  // No dial: nothing of a dial's pacing belongs to this call.
  ModemSetPacingDelay(modem.trace, 0);
  std::string text(address);
  ModemTraceLog(modem.trace, "ModemInit: Line %s", text.c_str());
  ModemTraceFlush(modem.trace);
  std::optional<os::NetLineAddress> parsed = os::ParseNetLineAddress(address);
  std::unique_ptr<os::SerialPort> line;
  if (!parsed) {
    *reason = "not a network address: " + text;
  } else {
    os::NetLineOptions options;
    options.timeoutMs = uint64_t{seconds} * 1000u;
    if (parsed->tls) options.caFile = IniValue(kCaFileVariable);
    options.stopRequested = [&modem] { return ModemStopRequested(modem); };
    line = os::OpenNetLine(*parsed, options, reason);
  }
  if (line != nullptr) {
    modem.serialControl = kModemSerialControl;
    // The order matters: the control block goes to *line before Register takes the pointer over
    // and leaves line null.
    if (!HandControlBlock(modem, *line) || !Register(modem, std::move(line), portHandle)) {
      *reason = "the line cannot be used";
    } else {
      ModemTraceLog(modem.trace, "ModemInit: connected to %s%s", text.c_str(),
                    parsed->tls ? " (TLS, server verified)" : "");
      ModemTraceFlush(modem.trace);
      return 0;
    }
  }
  ModemTraceLog(modem.trace, "ModemInit: no connection: %s", reason->c_str());
  ModemTraceClose(modem.trace);
  return ModemStopRequested(modem) ? kMsgStoppedWhilePaging : kMsgNoConnect;
}

uint16_t ModemSetDTR(ModemDriver& modem, uint16_t portHandle, bool on) {
  ModemTraceLog(modem.trace, on ? "ModemSetDTR ON" : "ModemSetDTR OFF");
  ModemTraceFlush(modem.trace);
  os::SerialPort* port = Port(modem, portHandle);
  if (port == nullptr) return kMsgPortError;
  // The first argument names the lines to raise, the second masks the ones to keep. Switching off
  // masks out DTR alone, so RTS stays as it was.
  bool ok = on ? port->SetModemControl(os::kLineDtr | os::kLineRts, 0xFF)
               : port->SetModemControl(0x00, static_cast<uint8_t>(~os::kLineDtr));
  if (!ok) return kMsgPortError;
  ModemDelay(1000);
  return 0;
}

uint16_t ModemSend(ModemDriver& modem, uint16_t portHandle, std::string_view text,
                   SecretPart secret) {
  // Traced and flushed before the write, so the trace shows the attempt even when the handle is
  // unknown or the write fails.
  ModemTraceLog(modem.trace, "ModemSend: Port %d: ", portHandle);
  ModemTraceText(modem.trace, text, secret);
  ModemTraceFlush(modem.trace);
  os::SerialPort* port = Port(modem, portHandle);
  if (port == nullptr || !port->Write(text)) return kMsgPortError;
  ModemDelay(5);
  return 0;
}

uint16_t ModemSendChar(ModemDriver& modem, uint16_t portHandle, char c) {
  ModemTraceLog(modem.trace, "ModemSendChar: Port %d: ", portHandle);
  ModemTraceChar(modem.trace, c);
  ModemTraceFlush(modem.trace);
  os::SerialPort* port = Port(modem, portHandle);
  if (port == nullptr || !port->Write(std::string_view(&c, 1))) return kMsgPortError;
  return 0;
}

namespace {

// The wait of ModemMatch and ModemAwaitResult: one character at a time with
// the short read time-out until `take` says the wait is over (true), the
// seconds have passed, a read failed or a stop was asked for. Traces the
// wait as "ModemMatch: ...".
uint16_t ReadCharacters(ModemDriver& modem, uint16_t portHandle, uint16_t seconds,
                        const std::function<bool(char)>& take) {
  os::SerialPort* port = Port(modem, portHandle);
  // Ten hundredths of a second: on a silent line the read comes back often enough for the loop to
  // check the deadline and stopRequested without spinning. The value stays in the block until
  // something else sets it.
  modem.serialControl.readTimeout = 10;
  if (port == nullptr || !HandControlBlock(modem, *port)) return kMsgPortError;

  os::Clock& clock = os::CurrentClock();
  const uint64_t start = clock.Millis();
  const uint64_t deadline = start + uint64_t{seconds} * 1000u;
  uint64_t last = start;
  ModemTraceLog(modem.trace, "ModemMatch: current = %ld.", TraceMillis(start));
  ModemTraceFlush(modem.trace);
  // With seconds 0 the deadline equals the start, so nothing is read and the wait counts as
  // failed.
  while (last < deadline && !ModemStopRequested(modem)) {
    char byte;
    long n = port->Read(&byte, 1);
    if (n < 0) break;
    if (n > 0) {
      byte = static_cast<char>(byte & 0x7F);
      ModemTraceReceivedChar(modem.trace, byte);
      if (take(byte)) {
        ModemTraceFlush(modem.trace);
        // The figure is the time left in milliseconds, not the time taken: a 60 second wait whose
        // last turn began 12000 ms after the start traces 48000. It cannot go negative, as last is
        // below the deadline inside the loop.
        ModemTraceLog(modem.trace, "ModemMatch: complete: %ld ticks.",
                      TraceMillis(deadline - last));
        ModemTraceFlush(modem.trace);
        return 0;
      }
    }
    // Renewed after received characters too, so a line that keeps sending cannot stretch the wait
    // past its deadline.
    last = clock.Millis();
  }
  ModemTraceFlush(modem.trace);
  ModemTraceLog(modem.trace, "ModemMatch: incomplete: %ld ticks.", TraceMillis(deadline - start));
  ModemTraceFlush(modem.trace);
  return ModemStopRequested(modem) ? kMsgStoppedWhilePaging : kMsgPortError;
}

}  // namespace

uint16_t ModemMatch(ModemDriver& modem, uint16_t portHandle, std::string_view awaited,
                    uint16_t seconds) {
  // The last characters received, as many as the awaited text has.
  std::string recent;
  // The sliding window finds a match that begins inside a failed one: awaiting "AAB" in "AAAB", it
  // holds "AAA" after three characters, then drops the first "A" and matches. An empty awaited
  // text matches on the first character received. Reading one at a time leaves whatever follows
  // the match unread in the port.
  return ReadCharacters(modem, portHandle, seconds, [&](char c) {
    recent += c;
    if (recent.size() > awaited.size()) recent.erase(0, 1);
    return recent == awaited;
  });
}

uint16_t ModemAwaitResult(ModemDriver& modem, uint16_t portHandle, ModemResult wanted,
                          bool (*stopAt)(ModemResult), uint16_t seconds, ModemResult* got,
                          std::string* line) {
  ModemResultReader reader;
  ModemResult result = ModemResult::kNone;
  uint16_t status = ReadCharacters(modem, portHandle, seconds, [&](char c) {
    ModemResult r = reader.Take(c);
    // A result that is neither wanted nor picked by stopAt is passed over and the wait goes on;
    // with a null stopAt only the wanted one ends it.
    if (r == wanted || (r != ModemResult::kNone && stopAt != nullptr && stopAt(r))) result = r;
    return result != ModemResult::kNone;
  });
  if (got != nullptr) *got = result;
  if (line != nullptr) *line = result != ModemResult::kNone ? reader.resultLine() : std::string();
  // The loop also gives 0 when stopAt ended the wait, so that case is turned into a failure here;
  // *got tells it from a time-out.
  if (status == 0 && result != wanted) return kMsgPortError;
  return status;
}

uint16_t ModemRead(ModemDriver& modem, uint16_t portHandle, std::string* text, uint16_t capacity,
                   uint16_t seconds) {
  text->clear();
  os::SerialPort* port = Port(modem, portHandle);
  if (port == nullptr) return kMsgPortError;
  // The control block counts hundredths in 16 bits. With a stop to watch
  // for, the one wait is made of pieces of a second.
  const uint64_t wanted = uint64_t{seconds} * 1000u;
  os::Clock& clock = os::CurrentClock();
  const uint64_t deadline = clock.Millis() + wanted;
  text->resize(capacity);
  long n = 0;
  bool stopped = false;
  for (;;) {
    // Asked before each read, so a stop already requested returns without touching the port.
    if ((stopped = ModemStopRequested(modem))) break;
    uint64_t piece = wanted;
    if (modem.stopRequested) {
      uint64_t now = clock.Millis();
      // The comparison keeps the unsigned difference from wrapping once the deadline has passed.
      piece = std::min(deadline > now ? deadline - now : 0, kStopSliceMs);
    }
    // Rounded up, so a remainder of 3 ms becomes one hundredth and not a time-out of 0. The cap is
    // 655.35 seconds: a single wait of 700 seconds would need 70000 hundredths and gets 65535.
    uint64_t hundredths = (piece + 9) / 10;
    modem.serialControl.readTimeout =
        static_cast<uint16_t>(hundredths > 0xFFFF ? 0xFFFF : hundredths);
    if (!HandControlBlock(modem, *port)) return kMsgPortError;
    n = capacity == 0 ? 0 : port->Read(text->data(), capacity);
    // Data or a failure ends the loop at once. Without stopRequested the single read has already
    // waited the whole time; otherwise silent pieces repeat until the deadline.
    if (n != 0 || !modem.stopRequested || clock.Millis() >= deadline) break;
  }
  text->resize(n > 0 ? static_cast<size_t>(n) : 0);
  ModemTraceLog(modem.trace, "ModemRead: Port %d", portHandle);
  for (char& c : *text) {
    c = static_cast<char>(c & 0x7F);
    ModemTraceReceivedChar(modem.trace, c);
  }
  ModemTraceFlush(modem.trace);
  if (n < 0) return kMsgPortError;
  return stopped ? kMsgStoppedWhilePaging : 0;
}

void ModemTraceLineNoise(ModemDriver& modem, uint16_t portHandle) {
  // The cast gives null for an unknown handle as well as for a port without software parity, and
  // both trace nothing. Call this before ModemTerm, which destroys the port and its count and
  // closes the trace.
  auto* soft = dynamic_cast<os::SoftParityPort*>(Port(modem, portHandle));
  if (soft == nullptr || soft->parityErrors() == 0) return;
  ModemTraceLog(modem.trace, "ModemRead: %llu received characters with the wrong parity dropped",
                static_cast<unsigned long long>(soft->parityErrors()));
  ModemTraceFlush(modem.trace);
}

uint16_t ModemTerm(ModemDriver& modem, uint16_t portHandle) {
  // Erasing destroys the port object and so closes the port; a handle not in the table changes
  // nothing. The trace is closed even for handle 0, and last, so that it still takes the line
  // about the port.
  if (portHandle != 0) modem.ports.erase(portHandle);
  ModemTraceLog(modem.trace, "ModemTerm: Port %d", portHandle);
  ModemTraceFlush(modem.trace);
  ModemTraceClose(modem.trace);
  return 0;
}

}  // namespace gateway
