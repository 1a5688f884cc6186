// kserver: the Kivra server. Starts the tasks of "Servertasks", routes the
// mailbox, stops its tasks on SIGTERM or SIGINT, and answers SIGHUP (a
// rotated log) with a line in the new log.
#include <cstdio>
#include <string_view>

#include "host/host.h"
#include "host/router.h"
#include "os/clock.h"
#include "os/process.h"
#include "tools/kserver/server.h"
#include "tools/kserver/server_messages.h"

namespace {

// Answers --help and --version at once, or sets up and runs the server until it is told to stop.
// With no arguments, main installs the signal objects, starts the host library, loads the
// configuration and hands the server its processes, clock, stop flag, log function and mail
// router. The result of Run becomes the exit status. Once HostInit has succeeded, both ways out of
// main pass through HostTerm.
constexpr char kUsage[] =
    "Usage: kserver [--help | --version]\n"
    "\n"
    "The Kivra server: starts the server tasks named in \"Servertasks\" of\n"
    "kivra.ini (Router is the server's own mail router; any other name runs the\n"
    "program $NAME.EXE or name beside kivra.exe), routes the router's mailbox,\n"
    "and writes the server log (kivra.log in the data directory, and standard\n"
    "output). SIGTERM or SIGINT stops the tasks and then the server; SIGHUP,\n"
    "sent after the log was rotated, is answered with a line in the new log.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  KIVRA_INI       the installation's kivra.ini (else ./kivra.ini, else the\n"
    "                  first kivra.ini along PATH)\n"
    "  JOURNAL_STREAM  set by systemd: lines on standard output then carry their\n"
    "                  level (\"<3>\" errors, \"<4>\" warnings) for the journal\n"
    "\n"
    "Settings in kivra.ini:\n"
    "  Directory       the data directory\n"
    "  ServerName      the server's name (CN=Hub/O=Org)\n"
    "  Servertasks     the tasks to start, separated by \",\"\n"
    "  RouterInterval  seconds between routing passes (default 5)\n"
    "\n"
    "Exit status:\n"
    "  0  stopped when asked\n"
    "  1  the installation or its data directory could not be used\n"
    "  2  a command line kserver does not take\n";

// Gives the exit status for a command line with arguments.
int AnswerArguments(int argc, char** argv) {
  // Exists because main calls this only when argc is above 1.
  const std::string_view arg = argv[1];
  if (argc == 2 && arg == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && arg == "--version") {
    std::printf("kserver %s\n", KIVRA_VERSION);
    return 0;
  }
  const bool known = arg == "--help" || arg == "--version";
  // A known option gets here only with something after it, since argc 2 returned above, so argv[2]
  // exists. For "--help x" the message names x as an unexpected argument; for "--foo" it names
  // --foo as an unknown option.
  const char* bad = known ? argv[2] : argv[1];
  std::fprintf(
      stderr, "kserver: %s %s (kserver --help shows the usage)\n",
      known || !std::string_view(bad).starts_with("-") ? "unexpected argument" : "unknown option",
      bad);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return AnswerArguments(argc, argv);
  // Named locals, so both objects last until main returns and outlive the server that is given
  // their flags.
  os::StopSignals stopSignals;
  os::HangupSignal hangupSignal;
  if (HostInit(0) != kHostOk) return 1;
  kserver::ServerConfig config;
  std::string self = os::SelfExecutable();
  // Without a path from the system, the name the program was started under has to do.
  if (self.empty()) self = argv[0];
  HostStatus status = kserver::LoadServerConfig(self, &config);
  if (status != kHostOk) {
    char text[256];
    HostLoadString(kHostModule, status, text, sizeof text);
    // The status text is the one argument filled into the message. It goes to standard error, not
    // through the log function that the server gets below.
    std::string_view args[] = {text};
    std::fprintf(stderr, "%s\n", kserver::FormatServerMessage(kserver::kMsgNoDirectory, args).c_str());
    HostTerm();
    return 1;
  }
  // The log function drops the status of HostLogTextAt, so a line that cannot be logged does not
  // stop the server.
  kserver::Server server(
      config, os::SystemProcesses(), os::CurrentClock(), os::StopSignals::flag(),
      [](HostLogLevel level, std::string_view line) { (void)HostLogTextAt(level, line); },
      host::RouteMail);
  // Set before Run, which returns only when the server is done.
  server.SetHangupFlag(os::HangupSignal::flag());
  int rc = server.Run();
  // The server object is still alive here; its destructor runs after HostTerm, when main returns.
  HostTerm();
  return rc;
}
