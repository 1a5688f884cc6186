// The TLS side of pagesim's TAP listener (OpenSSL): TLS 1.2 or later, with
// the certificate chain and private key given on the command line.
#pragma once

#include <memory>
#include <string>

#include "tools/pagesim/connection.h"
#include "tools/pagesim/stop_signals.h"

namespace pagesim {

class TlsServer {
 public:
  // Loads the certificate chain and key (PEM) and checks that they belong
  // together; nothing and *error (OpenSSL's reason) when they do not load.
  static std::unique_ptr<TlsServer> Create(const std::string& certFile, const std::string& keyFile,
                                           std::string* error);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // Runs the handshake on an accepted non-blocking socket, which it takes
  // over (closed on failure). Nothing and *error when the handshake fails,
  // takes longer than kHandshakeMs or a stop signal comes.
  std::unique_ptr<Connection> Accept(int fd, StopSignals& stop, std::string* error);

  static constexpr uint64_t kHandshakeMs = 10'000;

 private:
  struct Context;
  explicit TlsServer(std::unique_ptr<Context> context);
  std::unique_ptr<Context> context_;
};

}  // namespace pagesim
