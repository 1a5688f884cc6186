// snpp: the SNPP server task of a Kivra server. Takes pages over the
// Simple Network Paging Protocol (RFC 1861) and hands each to the mail
// router as a mail to its paging service. kserver starts it when "SNPP" is
// in Servertasks; SIGTERM stops it. doc/snpp.md describes it.
#include <signal.h>

#include <cstdio>
#include <string_view>

#include "host/host.h"
#include "os/clock.h"
#include "os/limits.h"
#include "tools/snpp/host_backend.h"
#include "tools/snpp/net.h"
#include "tools/snpp/server.h"
#include "tools/snpp/settings.h"
#include "tools/snpp/snpp_messages.h"

namespace {

// The defaults are repeated here as plain text. 64 clients and 120 seconds match max_connections
// and idle_ms (120'000) in ServerOptions, so a change there needs one here.
constexpr char kUsage[] =
    "usage: snpp [--help | --version]\n"
    "\n"
    "The SNPP server task of a Kivra server: takes pages over the Simple Network\n"
    "Paging Protocol (RFC 1861) and hands each to the mail router as a mail to its\n"
    "paging service. kserver starts it when \"SNPP\" is in Servertasks; SIGTERM\n"
    "stops it. The installation comes from KIVRA_INI or ./kivra.ini.\n"
    "\n"
    "Settings in kivra.ini:\n"
    "  SNPPListen=HOST:PORT       where to listen (default 127.0.0.1:444)\n"
    "  SNPPDomain=DOMAIN          the paging service of a PIN without @DOMAIN\n"
    "  SNPPUsers=FILE             who may log in (default snpp.users in the data\n"
    "                             directory; made with `kivra snpp-user add NAME`)\n"
    "  SNPPLogin=Required         LOGIn before PAGEr from this machine too\n"
    "                             (clients on other machines must always log in)\n"
    "  SNPPMaxConnections=N       clients at once (default 64)\n"
    "  SNPPIdleTimeout=SECONDS    time without a command before 421 (default 120)\n"
    "  SNPPMaxMessage=N           characters of a message (default 2000)\n"
    "\n"
    "  --help      this text\n"
    "  --version   the version\n";

// Runs the server between the host's task start and end. Returns 1 when a setting, the listening
// address or the socket fails, after logging why, and 0 once Run has returned.
int Serve() {
  using namespace snpp;
  snpp::Settings settings;
  BadSetting bad;
  if (!LoadSettings(&settings, &bad)) {
    (void)HostLogText(SnppFormat(kMsgLogBadSetting, {bad.name, bad.value, bad.why}));
    return 1;
  }
  ListenAddress address;
  std::string error;
  // This checks only the form of the address. A host name that does not resolve shows up later, in
  // Listen.
  if (!ParseListenAddress(settings.listen, &address, &error)) {
    (void)HostLogText(SnppFormat(kMsgLogBadSetting, {"SNPPListen", settings.listen, error}));
    return 1;
  }
  // One descriptor per client, and some for the databases and the log.
  (void)os::RaiseOpenFileLimit(static_cast<unsigned>(settings.server.max_connections) + 64);
  // Listen fills `bound` with the real address, so the log and status line show the chosen port
  // even when the setting says port 0.
  os::UniqueFd listener;
  std::string bound;
  if (!Listen(address, &listener, &bound, &error)) {
    (void)HostLogText(SnppFormat(kMsgLogListenFailed, {settings.listen, error}));
    return 1;
  }

  HostHandle status_line = 0;
  // The status line is optional: handle 0 stands for none, and the server runs without it.
  if (HostCreateStatusLine("SNPP", &status_line) != kHostOk) status_line = 0;
  (void)HostLogText(SnppFormat(kMsgLogStarted, {kVersion, bound}));
  HostBackend backend(settings.users_file);
  // The server keeps a reference to the backend, and the callback refers to `status_line` and
  // `bound`, so all three are declared before it and outlive it.
  Server server(std::move(listener), backend, settings.server, os::CurrentClock(),
                HostTerminateFlag(), [&](size_t count) {
                  if (status_line != 0) {
                    HostSetStatusText(status_line,
                                      SnppFormat(kMsgStatus, {bound, std::to_string(count)}));
                  }
                });
  server.Run();
  (void)HostLogText(SnppFormat(kMsgLogStopped, {kVersion}));
  // Only after Run, whose last act is to report a count of 0 through the callback that uses this
  // handle.
  if (status_line != 0) HostDeleteStatusLine(status_line);
  return 0;
}

}  // namespace

// Exit codes are 0 for help, version or a normal stop, 1 when the host or the server cannot start,
// and 2 for a wrong command line. Options are handled before HostInit, so they need no
// installation.
int main(int argc, char** argv) {
  if (argc > 1) {
    std::string_view arg = argv[1];
    if (argc == 2 && arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::printf("snpp %s\n", std::string(snpp::kVersion).c_str());
      return 0;
    }
    // A known option gets here only with something after it, so argv[2] exists: "snpp --help x"
    // complains about x, "snpp -q" about -q.
    const bool known = arg == "--help" || arg == "--version";
    std::fprintf(stderr, "snpp: %s %s (snpp --help lists the options)\n",
                 known ? "unexpected argument" : "unknown option", argv[known ? 2 : 1]);
    return 2;
  }
  // A client that goes away must not end the server.
  ::signal(SIGPIPE, SIG_IGN);
  if (HostInit(0) != kHostOk) return 1;
  // Stays 1 unless Serve runs; the first failing step skips the rest, but HostTaskEnd and HostTerm
  // still follow.
  int rc = 1;
  if (HostTaskBegin(0, 0) == kHostOk && HostTaskPrepare(0) == kHostOk &&
      HostTaskReady() == kHostOk) {
    rc = Serve();
  }
  HostTaskEnd();
  HostTerm();
  return rc;
}
