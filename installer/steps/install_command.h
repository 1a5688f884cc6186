// The command line of install. Without arguments it runs the installation
// (InstallMain); the dialogue reads its answers from standard input.
#pragma once

namespace installer {

// Exit status for a command line that install does not take.
inline constexpr int kExitUsage = 2;

// The first argument decides: "--help" prints the usage text on standard
// output, "--version" the program's name and version ("install 1.12"),
// each with exit status 0; any other gives one line on standard error and
// kExitUsage. Without arguments gives InstallMain's status.
int InstallCommand(int argc, char** argv);

}  // namespace installer
