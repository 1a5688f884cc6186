/*
 * Carries seven-bit characters with parity over a port set to 8N1. SetLineOrSoftParity tries the
 * port's own parity first and wraps the port only on refusal; writes then pass through
 * WithParityBit and reads through HasParity. SetControl keeps a copy of the read time-out, which
 * Read needs for its own deadline.
 */
#include "os/soft_parity.h"

#include <bit>
#include <string>

#include "os/clock.h"

namespace os {
namespace {

bool EvenOnes(unsigned bits) { return std::popcount(bits) % 2 == 0; }

}  // namespace

char WithParityBit(char c, uint8_t parity) {
  unsigned data = static_cast<unsigned char>(c) & 0x7Fu;
  if (parity == kParityNone) return c;
  bool evenSoFar = EvenOnes(data);
  // 'A' (0x41) has two 1 bits: even parity leaves it as it is, odd makes it 0xC1.
  bool setBit = parity == kParityEven ? !evenSoFar : evenSoFar;
  return static_cast<char>(setBit ? data | 0x80u : data);
}

bool HasParity(char c, uint8_t parity) {
  if (parity == kParityNone) return true;
  bool even = EvenOnes(static_cast<unsigned char>(c));
  return parity == kParityEven ? even : !even;
}

SoftParityPort::SoftParityPort(std::unique_ptr<SerialPort> port, uint8_t parity)
    : port_(std::move(port)), parity_(parity) {}

bool SoftParityPort::SetLineCharacteristics(uint8_t dataBits, uint8_t parity, uint8_t stopCode) {
  if (dataBits != 7 || parity != parity_) return false;
  return port_->SetLineCharacteristics(8, kParityNone, stopCode);
}

bool SoftParityPort::SetControl(const SerialControl& control) {
  if (!port_->SetControl(control)) return false;
  readTimeout_ = control.readTimeout;
  return true;
}

bool SoftParityPort::Write(std::string_view bytes) {
  std::string framed(bytes);
  for (char& c : framed) c = WithParityBit(c, parity_);
  return port_->Write(framed);
}

long SoftParityPort::Read(char* buffer, size_t capacity) {
  Clock& clock = CurrentClock();
  // The time-out counts in units of 10 ms: 100 puts the deadline 1000 ms ahead.
  const uint64_t deadline = clock.Millis() + uint64_t{readTimeout_} * 10u;
  for (;;) {
    long n = port_->Read(buffer, capacity);
    if (n <= 0) return n;
    size_t kept = 0;
    for (long i = 0; i < n; ++i) {
      if (HasParity(buffer[i], parity_)) {
        // Packs the good bytes to the front in place; kept never passes i, so no unchecked byte is
        // overwritten. With even parity, 0x86 0x41 0xCB leaves 'A' and returns 1.
        buffer[kept++] = static_cast<char>(buffer[i] & 0x7F);
      } else {
        ++parityErrors_;
      }
    }
    if (kept > 0 || clock.Millis() >= deadline) return static_cast<long>(kept);
  }
}

bool SetLineOrSoftParity(std::unique_ptr<SerialPort>* port, uint8_t dataBits, uint8_t parity,
                         uint8_t stopCode) {
  if ((*port)->SetLineCharacteristics(dataBits, parity, stopCode)) return true;
  if (dataBits != 7 || (parity != kParityEven && parity != kParityOdd)) return false;
  if (!(*port)->SetLineCharacteristics(8, kParityNone, stopCode)) return false;
  *port = std::make_unique<SoftParityPort>(std::move(*port), parity);
  return true;
}

}  // namespace os
