/*
 * Builds the simulator from its settings and serves calls until a stop signal. RunPagesim opens
 * the pages file and makes the sink that records accepted pages, then hands over to the WCTP
 * server, the TCP listener or the modem line. Each of these creates what can fail first, prints
 * the ready line after that, and only then enters its serving loop.
 */
#include "tools/pagesim/pagesim_run.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/pagesim/line_service.h"
#include "tools/pagesim/paging_company.h"
#include "tools/pagesim/pty_line.h"
#include "tools/pagesim/stop_signals.h"
#include "tools/pagesim/tcp_line.h"
#include "tools/pagesim/tls_server.h"
#include "tools/pagesim/wctp_server.h"

namespace pagesim {
namespace {

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileClose>;

int Fail(const std::string& what) {
  std::fprintf(stderr, "pagesim: %s\n", what.c_str());
  return 1;
}

// Flushed at once because standard output is fully buffered on a pipe, and a program waiting for
// this line would otherwise not see it.
void Ready(const std::string& where) {
  std::printf("ready %s\n", where.c_str());
  std::fflush(stdout);
}

int64_t CalendarMillis() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int RunModem(const PagesimSettings& s, LineService& service, StopSignals& stop) {
  std::string error;
  std::unique_ptr<PseudoTerminal> pty = PseudoTerminal::Create(s.deviceDir, s.port, &error);
  if (!pty) return Fail(error);
  HayesModem modem(s.modem, service);
  Ready(pty->link());
  LineCounts counts;
  RunModemLine(*pty, modem, s.parity, stop, &counts);
  // Reported once, after the line has stopped; a count of zero prints nothing.
  if (counts.parityErrors != 0) {
    std::fprintf(stderr, "pagesim: dropped %llu received byte(s) with the wrong parity\n",
                 static_cast<unsigned long long>(counts.parityErrors));
  }
  return 0;
}

int RunListener(const PagesimSettings& s, LineService& service, StopSignals& stop) {
  std::string error;
  std::unique_ptr<TlsServer> tls;
  // Without a certificate tls stays null and the null pointer goes to RunTcpLine. With one, a load
  // failure returns before the port is opened.
  if (!s.tlsCert.empty()) {
    tls = TlsServer::Create(s.tlsCert, s.tlsKey, &error);
    if (!tls) return Fail(error);
  }
  std::unique_ptr<Listener> listener = Listener::Open(s.listenHost, s.listenPort, &error);
  if (!listener) return Fail(error);
  bool v6 = s.listenHost.find(':') != std::string::npos;
  // Brackets keep the port apart from an IPv6 host: ::1 with port 8080 gives [::1]:8080. The port
  // comes from the listener, since a setting of 0 lets the system choose.
  Ready((v6 ? "[" + s.listenHost + "]" : s.listenHost) + ":" + std::to_string(listener->port()));
  RunTcpLine(*listener, tls.get(), s.modem.lineFaults(), service, stop);
  return 0;
}

int RunWctp(const PagesimSettings& s, const PagingCompany::Sink& sink, StopSignals& stop) {
  std::string error;
  std::unique_ptr<WctpServer> server =
      WctpServer::Create(s.listenHost, s.listenPort, s.tlsCert, s.tlsKey, &error);
  if (!server) return Fail(error);
  WctpCompany company(s.company.options, s.wctpOptions, sink);
  bool v6 = s.listenHost.find(':') != std::string::npos;
  Ready((v6 ? "[" + s.listenHost + "]" : s.listenHost) + ":" + std::to_string(server->port()));
  server->Run(company, s.wctpOptions.replyDelayMs, stop);
  return 0;
}

}  // namespace

int RunPagesim(const PagesimSettings& s) {
  StopSignals stop;
  File pages;
  if (!s.company.pagesFile.empty()) {
    // Append mode keeps the pages of earlier runs.
    pages.reset(std::fopen(s.company.pagesFile.c_str(), "ae"));
    if (!pages) return Fail("cannot open " + s.company.pagesFile + ": " + std::strerror(errno));
  }
  // The sink holds pages by reference, so it must not outlive this function. Flushing after each
  // page lets a reader see it while the simulator runs.
  PagingCompany::Sink record = [&pages](const AcceptedPage& page) {
    if (!pages) return;
    std::string line = PageJsonLine(page, CalendarMillis());
    std::fwrite(line.data(), 1, line.size(), pages.get());
    std::fflush(pages.get());
  };
  // Tested first, so it wins over listen; RunWctp builds its own company and needs no LineService.
  if (s.wctp) return RunWctp(s, record, stop);
  PagingCompany company(s.company.options, record);
  EchoService echo;
  LineService& service = s.company.enabled ? static_cast<LineService&>(company) : echo;
  return s.listen ? RunListener(s, service, stop) : RunModem(s, service, stop);
}

}  // namespace pagesim
