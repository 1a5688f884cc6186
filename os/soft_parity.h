// Parity made in software. Many ports cannot carry 7 data bits with parity
// (Linux refuses it on a pseudo-terminal, and so do some USB serial
// adapters), but a 7E1 or 7O1 frame is the same on the wire as an 8N1 frame
// whose eighth data bit is the parity of the other seven. So when a port
// refuses 7 data bits with parity, it is set to 8N1 and the bit is made
// here: set on every byte written, checked and cleared on every byte read.
// A received byte whose parity is wrong is line noise: it is dropped and
// counted, never passed on (its seven bits could look like a reply).
#pragma once

#include <cstdint>
#include <memory>

#include "os/serial.h"

namespace os {

// The byte with bit 7 made the parity of its low seven bits: even parity
// gives an even number of 1 bits in all eight, odd an odd number.
// kParityNone gives the byte unchanged.
char WithParityBit(char c, uint8_t parity);

// True when the byte's eight bits have the parity (always for kParityNone).
bool HasParity(char c, uint8_t parity);

// A port whose parity is made in software. It passes every request on to
// the port it wraps, which carries 8N1 frames.
class SoftParityPort : public SerialPort {
 public:
  // parity: kParityEven or kParityOdd.
  SoftParityPort(std::unique_ptr<SerialPort> port, uint8_t parity);

  uint16_t handle() const override { return port_->handle(); }
  bool SetBitRate(uint32_t baud) override { return port_->SetBitRate(baud); }
  // 7 data bits with this port's parity set the wrapped port to 8N1; any
  // other setting is refused (the wrapped port already refused it).
  bool SetLineCharacteristics(uint8_t dataBits, uint8_t parity, uint8_t stopCode) override;
  bool SetModemControl(uint8_t onMask, uint8_t offMask) override {
    return port_->SetModemControl(onMask, offMask);
  }
  bool SetControl(const SerialControl& control) override;

  // Writes the bytes, each with its parity bit.
  bool Write(std::string_view bytes) override;

  // Reads as the wrapped port does and gives the seven data bits of each
  // byte whose parity is right. A read that brought only bytes of the wrong
  // parity reads on until the read time-out has passed (on the clock in
  // force).
  long Read(char* buffer, size_t capacity) override;

  // Received bytes dropped for their parity since the port was opened.
  uint64_t parityErrors() const { return parityErrors_; }

 private:
  std::unique_ptr<SerialPort> port_;
  uint8_t parity_;
  uint16_t readTimeout_ = 10;
  uint64_t parityErrors_ = 0;
};

// Sets the line characteristics of *port. When the port refuses 7 data bits
// with odd or even parity, it is set to 8 data bits without parity and
// *port is replaced by a SoftParityPort around it. False when the port
// refuses the setting (and 8N1 too, where that was tried); *port is then
// unchanged.
[[nodiscard]] bool SetLineOrSoftParity(std::unique_ptr<SerialPort>* port, uint8_t dataBits,
                                       uint8_t parity, uint8_t stopCode);

}  // namespace os
