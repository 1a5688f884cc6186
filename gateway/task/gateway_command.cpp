/*
 * Answers a vorpex command line that has arguments and gives the exit status. Help and version are
 * served from built-in text, without starting the host. For a check, the options are parsed to the
 * end first, then the host is started, the gateway's messages are registered and GatewayCheck runs
 * between HostInit and HostTerm.
 */
#include "gateway/task/gateway_command.h"

#include <cstdio>
#include <string_view>

#include "gateway/messages.h"
#include "gateway/task/gateway_check.h"
#include "host/host.h"

namespace gateway {
namespace {

constexpr char kUsage[] =
    "Usage: vorpex [--check [--no-port] | --help | --version]\n"
    "\n"
    "The Tarsk Kivra Pager Gateway, a server task of the Kivra server: it polls\n"
    "the mail files of the paging services described in the Name and Address\n"
    "Book, pages each recipient through the paging company over a modem (TAP),\n"
    "reports each recipient to the mail router, and keeps a page log. The\n"
    "server starts it when VORPEX is in Servertasks of kivra.ini; SIGTERM, or\n"
    "PagerOnOff set to Yes in the gateway document, stops it. Without options\n"
    "it runs as the server task.\n"
    "\n"
    "Options:\n"
    "  --check    load the configuration as the gateway does at start (the\n"
    "             gateway document, every service document, the modem command\n"
    "             file, the page log and each service's serial port), print\n"
    "             every problem found, and exit; nothing is changed, polled or\n"
    "             dialled\n"
    "  --no-port  with --check: do not open the serial ports (a running gateway\n"
    "             holds its port during a call)\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  KIVRA_INI         the installation's kivra.ini (else ./kivra.ini, else\n"
    "                    the first kivra.ini along PATH)\n"
    "  KIVRA_LOCK_DIR    where the single-instance lock lives (default\n"
    "                    /run/kivra, else $XDG_RUNTIME_DIR/kivra)\n"
    "  KIVRA_DEVICE_DIR  where port names such as COM1 are looked up (/dev)\n"
    "\n"
    "Exit status:\n"
    "  0  stopped when asked (or already running); --check: the gateway\n"
    "     would start\n"
    "  1  the start failed (configuration, port, lock); --check: it would\n"
    "     not start\n"
    "  2  a command line vorpex does not take\n";

// The precision in "%.*s" bounds the output, since a string_view need not end in a null character;
// printf takes that length as an int.
int Refuse(std::string_view what, const char* arg) {
  std::fprintf(stderr, "vorpex: %.*s %s (vorpex --help shows the usage)\n",
               static_cast<int>(what.size()), what.data(), arg);
  return 2;
}

}  // namespace

int GatewayCommand(int argc, char** argv) {
  // Needs argc > 1: with no arguments argv[1] is null, and a string_view cannot be built from it.
  const std::string_view first = argv[1];
  if (first == "--help" || first == "--version") {
    // Both options stand alone, so "--help --check" is refused with 2 and names "--check".
    if (argc > 2) return Refuse("unexpected argument", argv[2]);
    if (first == "--help") {
      std::fputs(kUsage, stdout);
    } else {
      // This works before RegisterGatewayStrings and HostInit have run; the std::string supplies
      // the terminator that %s needs.
      std::printf("vorpex %s\n", std::string(GatewayMessageText(kMsgVersion)).c_str());
    }
    return 0;
  }
  if (first != "--check") {
    // "--no-port" without a preceding "--check" also ends here, as an unknown option.
    return Refuse(first.starts_with("-") ? "unknown option" : "unexpected argument", argv[1]);
  }
  GatewayCheckOptions options;
  // Starts at 2, behind "--check". A repeated "--no-port" is accepted, and the first other
  // argument ends the command before the host is started.
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-port") {
      options.testPorts = false;
    } else {
      return Refuse(arg.starts_with("-") ? "unknown option" : "unexpected argument", argv[i]);
    }
  }
  if (HostInit(0) != kHostOk) {
    std::fprintf(stderr, "vorpex: the host libraries did not start\n");
    return 1;
  }
  // Must come before GatewayCheck, which builds its output lines from the gateway's messages.
  RegisterGatewayStrings();
  int status = GatewayCheck(options, stdout);
  // The configuration, modem driver and page log are locals of GatewayCheck, so they are destroyed
  // before the host ends.
  HostTerm();
  return status;
}

}  // namespace gateway
