// kserver: the Kivra server. Starts the tasks of "Servertasks", routes the
// mailbox, and stops its tasks on SIGTERM or SIGINT.
//
//   kserver            (the installation from $KIVRA_INI or ./kivra.ini)
#include <cstdio>
#include <string_view>

#include "host/host.h"
#include "host/router.h"
#include "os/clock.h"
#include "os/process.h"
#include "tools/kserver/server.h"
#include "tools/kserver/server_messages.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: kserver  (the ini file comes from KIVRA_INI or ./kivra.ini)\n");
    return 2;
  }
  os::StopSignals stopSignals;
  if (HostInit(0) != kHostOk) return 1;
  kserver::ServerConfig config;
  std::string self = os::SelfExecutable();
  if (self.empty()) self = argv[0];
  HostStatus status = kserver::LoadServerConfig(self, &config);
  if (status != kHostOk) {
    char text[256];
    HostLoadString(kHostModule, status, text, sizeof text);
    std::string_view args[] = {text};
    std::fprintf(stderr, "%s\n", kserver::FormatServerMessage(kserver::kMsgNoDirectory, args).c_str());
    HostTerm();
    return 1;
  }
  kserver::Server server(
      config, os::SystemProcesses(), os::CurrentClock(), os::StopSignals::flag(),
      [](std::string_view line) { (void)HostLogText(line); }, host::RouteMail);
  int rc = server.Run();
  HostTerm();
  return rc;
}
