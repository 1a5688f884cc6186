#include "gateway/transport/modem.h"

#include <string>

#include "gateway/messages.h"
#include "os/clock.h"

namespace gateway {
namespace {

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

}  // namespace

uint16_t ModemInit(ModemDriver& modem, std::string_view port, uint16_t* portHandle, uint16_t baud,
                   uint8_t parity, uint16_t stopBits, uint16_t dataBits,
                   std::string_view traceFile) {
  if (portHandle != nullptr) *portHandle = 0;
  ModemTraceOpen(modem.trace, traceFile, modem.log);
  std::string name(port);
  ModemTraceLog(modem.trace, "ModemInit: Port %s: baud=%d; Parity=%d;Stop=%d;Data=%d", name.c_str(),
                baud, parity, stopBits, dataBits);
  ModemTraceFlush(modem.trace);

  int error = 0;
  std::unique_ptr<os::SerialPort> opened;
  if (!port.empty() && port.size() <= kPortNameLimit) {
    opened = os::CurrentSerialPorts().Open(port, &error);
  }
  if (opened == nullptr) {
    ModemTraceClose(modem.trace);
    return kMsgPortError;
  }
  modem.serialControl = kModemSerialControl;
  bool ok = dataBits <= 0xFF && opened->SetBitRate(baud) &&
            opened->SetLineCharacteristics(static_cast<uint8_t>(dataBits), parity,
                                           StopBitCode(stopBits)) &&
            HandControlBlock(modem, *opened);
  uint16_t handle = opened->handle();
  if (!ok || handle == 0 || Port(modem, handle) != nullptr) {
    opened.reset();
    ModemTraceClose(modem.trace);
    return kMsgPortError;
  }
  modem.ports[handle] = std::move(opened);
  if (portHandle != nullptr) *portHandle = handle;
  return 0;
}

uint16_t ModemSetDTR(ModemDriver& modem, uint16_t portHandle, bool on) {
  ModemTraceLog(modem.trace, on ? "ModemSetDTR ON" : "ModemSetDTR OFF");
  ModemTraceFlush(modem.trace);
  os::SerialPort* port = Port(modem, portHandle);
  if (port == nullptr) return kMsgPortError;
  bool ok = on ? port->SetModemControl(os::kLineDtr | os::kLineRts, 0xFF)
               : port->SetModemControl(0x00, static_cast<uint8_t>(~os::kLineDtr));
  if (!ok) return kMsgPortError;
  ModemDelay(1000);
  return 0;
}

uint16_t ModemSend(ModemDriver& modem, uint16_t portHandle, std::string_view text,
                   SecretPart secret) {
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

uint16_t ModemMatch(ModemDriver& modem, uint16_t portHandle, std::string_view awaited,
                    uint16_t seconds) {
  os::SerialPort* port = Port(modem, portHandle);
  modem.serialControl.readTimeout = 10;
  if (port == nullptr || !HandControlBlock(modem, *port)) return kMsgPortError;

  os::Clock& clock = os::CurrentClock();
  const uint64_t start = clock.Millis();
  const uint64_t deadline = start + uint64_t{seconds} * 1000u;
  uint64_t last = start;
  ModemTraceLog(modem.trace, "ModemMatch: current = %ld.", TraceMillis(start));
  ModemTraceFlush(modem.trace);
  size_t matched = 0;
  while (last < deadline) {
    char byte;
    long n = port->Read(&byte, 1);
    if (n < 0) break;
    if (n > 0) {
      byte = static_cast<char>(byte & 0x7F);
      ModemTraceChar(modem.trace, byte);
      if (matched < awaited.size() && byte == awaited[matched]) ++matched;
      if (matched == awaited.size()) {
        ModemTraceFlush(modem.trace);
        ModemTraceLog(modem.trace, "ModemMatch: complete: %ld ticks.",
                      TraceMillis(deadline - last));
        ModemTraceFlush(modem.trace);
        return 0;
      }
    }
    last = clock.Millis();
  }
  ModemTraceFlush(modem.trace);
  ModemTraceLog(modem.trace, "ModemMatch: incomplete: %ld ticks.", TraceMillis(deadline - start));
  ModemTraceFlush(modem.trace);
  return kMsgPortError;
}

uint16_t ModemRead(ModemDriver& modem, uint16_t portHandle, std::string* text, uint16_t capacity,
                   uint16_t seconds) {
  text->clear();
  os::SerialPort* port = Port(modem, portHandle);
  // The control block counts hundredths in 16 bits.
  uint32_t hundredths = uint32_t{seconds} * 100u;
  modem.serialControl.readTimeout =
      static_cast<uint16_t>(hundredths > 0xFFFF ? 0xFFFF : hundredths);
  if (port == nullptr || !HandControlBlock(modem, *port)) return kMsgPortError;
  text->resize(capacity);
  long n = capacity == 0 ? 0 : port->Read(text->data(), capacity);
  text->resize(n > 0 ? static_cast<size_t>(n) : 0);
  ModemTraceLog(modem.trace, "ModemRead: Port %d", portHandle);
  for (char& c : *text) {
    c = static_cast<char>(c & 0x7F);
    ModemTraceChar(modem.trace, c);
  }
  ModemTraceFlush(modem.trace);
  return n < 0 ? kMsgPortError : 0;
}

uint16_t ModemTerm(ModemDriver& modem, uint16_t portHandle) {
  if (portHandle != 0) modem.ports.erase(portHandle);
  ModemTraceLog(modem.trace, "ModemTerm: Port %d", portHandle);
  ModemTraceFlush(modem.trace);
  ModemTraceClose(modem.trace);
  return 0;
}

}  // namespace gateway
