// The HTTP side of pagesim's WCTP carrier (cpp-httplib): every POST, on any
// path, is one request for the carrier; HTTPS (TLS 1.2 or later) when a
// certificate and key are given. Connections are kept alive, and each
// connection is one "call" in the pages file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/pagesim/stop_signals.h"
#include "tools/pagesim/wctp_company.h"

namespace pagesim {

class WctpServer {
 public:
  // Binds host:port (0: any free port), over TLS when certFile is not
  // empty; nothing and *error when the certificate does not load or the
  // address cannot be bound.
  static std::unique_ptr<WctpServer> Create(const std::string& host, uint16_t port,
                                            const std::string& certFile, const std::string& keyFile,
                                            std::string* error);
  ~WctpServer();
  WctpServer(const WctpServer&) = delete;
  WctpServer& operator=(const WctpServer&) = delete;

  uint16_t port() const { return port_; }

  // Answers requests with the company until a stop signal; every answer
  // waits delayMs first (a silent answer waits for the stop).
  void Run(WctpCompany& company, uint64_t delayMs, StopSignals& stop);

 private:
  struct Http;
  WctpServer(std::unique_ptr<Http> http, uint16_t port);
  std::unique_ptr<Http> http_;
  uint16_t port_;
};

}  // namespace pagesim
