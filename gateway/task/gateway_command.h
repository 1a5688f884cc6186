// The command line of vorpex. Without arguments it is the server task;
// --help, --version and --check [--no-port] answer and end.
#pragma once

namespace gateway {

// Answers a command line with arguments (argc > 1): the usage on standard
// output (--help), "vorpex 1.12" (--version), the configuration check
// (--check, GatewayCheck), or one line on standard error for anything else.
// Gives the exit status: 0, 1 (--check: the gateway would not start, or the
// host libraries did not start), 2 (a command line vorpex does not take).
int GatewayCommand(int argc, char** argv);

}  // namespace gateway
