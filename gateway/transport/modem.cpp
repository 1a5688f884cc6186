#include "gateway/transport/modem.h"

#include <map>
#include <memory>
#include <string>

#include "gateway/messages.h"
#include "os/clock.h"

namespace gateway {
namespace {

struct DriverState {
  os::SerialControl serialControl{};
  // The open ports by handle. The gateway uses one at a time, but the
  // table keeps a stray handle from reaching the wrong port.
  std::map<uint16_t, std::unique_ptr<os::SerialPort>> ports;
};

DriverState& State() {
  static DriverState state;
  return state;
}

os::SerialPort* Port(uint16_t handle) {
  auto it = State().ports.find(handle);
  return it == State().ports.end() ? nullptr : it->second.get();
}

// The stop-bit code of the configured stop bits: 2 for two, one stop bit
// for everything else (the setting is a plain number; one stop bit is what
// every modem takes).
uint8_t StopBitCode(uint16_t stopBits) {
  return stopBits == 2 ? os::kStopBitsTwo : os::kStopBitsOne;
}

bool HandControlBlock(os::SerialPort& port) {
  return port.SetControl(State().serialControl);
}

long TraceMillis(uint64_t ms) { return static_cast<long>(ms); }

}  // namespace

uint16_t ModemInit(std::string_view port, uint16_t* portHandle, uint16_t baud, uint8_t parity,
                   uint16_t stopBits, uint16_t dataBits, std::string_view traceFile) {
  if (portHandle != nullptr) *portHandle = 0;
  ModemTraceOpen(traceFile);
  std::string name(port);
  ModemTraceLog("ModemInit: Port %s: baud=%d; Parity=%d;Stop=%d;Data=%d", name.c_str(), baud,
                parity, stopBits, dataBits);
  ModemTraceFlush();

  int error = 0;
  std::unique_ptr<os::SerialPort> opened;
  if (!port.empty() && port.size() <= kPortNameLimit) {
    opened = os::CurrentSerialPorts().Open(port, &error);
  }
  if (opened == nullptr) {
    ModemTraceClose();
    return kMsgPortError;
  }
  State().serialControl = kModemSerialControl;
  bool ok = dataBits <= 0xFF && opened->SetBitRate(baud) &&
            opened->SetLineCharacteristics(static_cast<uint8_t>(dataBits), parity,
                                           StopBitCode(stopBits)) &&
            HandControlBlock(*opened);
  uint16_t handle = opened->handle();
  if (!ok || handle == 0 || Port(handle) != nullptr) {
    opened.reset();
    ModemTraceClose();
    return kMsgPortError;
  }
  State().ports[handle] = std::move(opened);
  if (portHandle != nullptr) *portHandle = handle;
  return 0;
}

uint16_t ModemSetDTR(uint16_t portHandle, bool on) {
  ModemTraceLog(on ? "ModemSetDTR ON" : "ModemSetDTR OFF");
  ModemTraceFlush();
  os::SerialPort* port = Port(portHandle);
  if (port == nullptr) return kMsgPortError;
  bool ok = on ? port->SetModemControl(os::kLineDtr | os::kLineRts, 0xFF)
               : port->SetModemControl(0x00, static_cast<uint8_t>(~os::kLineDtr));
  if (!ok) return kMsgPortError;
  ModemDelay(1000);
  return 0;
}

uint16_t ModemSend(uint16_t portHandle, std::string_view text, SecretPart secret) {
  ModemTraceLog("ModemSend: Port %d: ", portHandle);
  ModemTraceText(text, secret);
  ModemTraceFlush();
  os::SerialPort* port = Port(portHandle);
  if (port == nullptr || !port->Write(text)) return kMsgPortError;
  ModemDelay(5);
  return 0;
}

uint16_t ModemSendChar(uint16_t portHandle, char c) {
  ModemTraceLog("ModemSendChar: Port %d: ", portHandle);
  ModemTraceChar(c);
  ModemTraceFlush();
  os::SerialPort* port = Port(portHandle);
  if (port == nullptr || !port->Write(std::string_view(&c, 1))) return kMsgPortError;
  return 0;
}

uint16_t ModemMatch(uint16_t portHandle, std::string_view awaited, uint16_t seconds) {
  os::SerialPort* port = Port(portHandle);
  State().serialControl.readTimeout = 10;
  if (port == nullptr || !HandControlBlock(*port)) return kMsgPortError;

  os::Clock& clock = os::CurrentClock();
  const uint64_t start = clock.Millis();
  const uint64_t deadline = start + uint64_t{seconds} * 1000u;
  uint64_t last = start;
  ModemTraceLog("ModemMatch: current = %ld.", TraceMillis(start));
  ModemTraceFlush();
  size_t matched = 0;
  while (last < deadline) {
    char byte;
    long n = port->Read(&byte, 1);
    if (n < 0) break;
    if (n > 0) {
      byte = static_cast<char>(byte & 0x7F);
      ModemTraceChar(byte);
      if (matched < awaited.size() && byte == awaited[matched]) ++matched;
      if (matched == awaited.size()) {
        ModemTraceFlush();
        ModemTraceLog("ModemMatch: complete: %ld ticks.", TraceMillis(deadline - last));
        ModemTraceFlush();
        return 0;
      }
    }
    last = clock.Millis();
  }
  ModemTraceFlush();
  ModemTraceLog("ModemMatch: incomplete: %ld ticks.", TraceMillis(deadline - start));
  ModemTraceFlush();
  return kMsgPortError;
}

uint16_t ModemRead(uint16_t portHandle, std::string* text, uint16_t capacity, uint16_t seconds) {
  text->clear();
  os::SerialPort* port = Port(portHandle);
  // The control block counts hundredths in 16 bits.
  uint32_t hundredths = uint32_t{seconds} * 100u;
  State().serialControl.readTimeout =
      static_cast<uint16_t>(hundredths > 0xFFFF ? 0xFFFF : hundredths);
  if (port == nullptr || !HandControlBlock(*port)) return kMsgPortError;
  text->resize(capacity);
  long n = capacity == 0 ? 0 : port->Read(text->data(), capacity);
  text->resize(n > 0 ? static_cast<size_t>(n) : 0);
  ModemTraceLog("ModemRead: Port %d", portHandle);
  for (char& c : *text) {
    c = static_cast<char>(c & 0x7F);
    ModemTraceChar(c);
  }
  ModemTraceFlush();
  return n < 0 ? kMsgPortError : 0;
}

uint16_t ModemTerm(uint16_t portHandle) {
  if (portHandle != 0) State().ports.erase(portHandle);
  ModemTraceLog("ModemTerm: Port %d", portHandle);
  ModemTraceFlush();
  ModemTraceClose();
  return 0;
}

}  // namespace gateway
