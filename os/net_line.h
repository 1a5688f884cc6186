// A line to a paging terminal over the network instead of a modem: a TCP
// connection, plain or TLS, that the modem driver uses as it uses a serial
// port. A service names it in place of a telephone number, as
// "tcp://HOST:PORT" or "tls://HOST:PORT" (HOST a name, an IPv4 address, or
// an IPv6 address in brackets).
//
// TLS is OpenSSL's, version 1.2 or later, and the server must prove itself:
// its certificate chain is verified against the system's CA store, or
// against the CA file given instead, and its name (or address) must be
// HOST. A handshake or verification that fails is a failure with the
// reason; the line never falls back to plain TCP.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/serial.h"

namespace os {

struct NetLineAddress {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
};

// True when the text begins with "tcp://" or "tls://" (any letter case):
// it names a network line, well formed or not, and no telephone number.
bool IsNetLineAddress(std::string_view text);

// The address named by "tcp://HOST:PORT" or "tls://HOST:PORT"; nothing when
// the text is no such address (no host, a port outside 1 to 65535, blanks,
// a path or anything else after the port).
std::optional<NetLineAddress> ParseNetLineAddress(std::string_view text);

// "HOST:PORT" as a log shows it ("[::1]:PORT" for an IPv6 address).
std::string NetLineAddressText(const NetLineAddress& address);

struct NetLineOptions {
  // Time for the connection and the TLS handshake together.
  uint64_t timeoutMs = 60'000;
  // TLS: the PEM file of the CAs that are trusted instead of the system's.
  std::string caFile;
  // Asked at least every quarter of a second while the line is being
  // opened; true ends the wait (reason "stopped").
  std::function<bool()> stopRequested;
};

// Connects to the address (each of the host's addresses in turn) and, for
// TLS, runs the handshake and checks the server. The port it gives takes
// every line setting and does nothing with it (a network line has no bit
// rate, framing or control lines); its reads and writes wait as a serial
// port's do (os/serial.h), and a read after the peer has closed the
// connection fails. nullptr and *reason when the line cannot be opened
// within the time, such as "127.0.0.1:4000: Connection refused" or "TLS
// handshake with localhost:4000 failed: certificate verify failed
// (hostname mismatch)".
std::unique_ptr<SerialPort> OpenNetLine(const NetLineAddress& address,
                                        const NetLineOptions& options, std::string* reason);

}  // namespace os
