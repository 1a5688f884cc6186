/*
 * Turns the command line into one of three outcomes: without arguments it runs the installation
 * and passes on its status, --help and --version print to standard output, and anything else is
 * reported on standard error with the usage status. Only the first argument is looked at, so
 * "--help extra" still shows the help.
 */
#include "installer/steps/install_command.h"

#include <cstdio>
#include <string_view>

#include "installer/steps/install_table.h"

namespace installer {
namespace {

constexpr const char* kProgram = "install";

// The exit statuses and the search order told here are promises to users; change them together
// with the code that carries them out.
constexpr const char* kUsage =
    "Usage: install [--help | --version]\n"
    "\n"
    "Installs the Tarsk Kivra Pager Gateway (vorpex) into the Kivra installation\n"
    "on this computer: copies the gateway's files from the installation kit,\n"
    "keeps numbered backups of the files it replaces, adds the gateway's forms\n"
    "and views to the address book template (Names.KVT) and VORPEX to the\n"
    "server tasks (\"Servertasks\" of kivra.ini).\n"
    "\n"
    "Run it from the kit's directory, or name that directory when asked. The\n"
    "installation is found through KIVRA_INI, else kivra.ini in the current\n"
    "directory or along PATH, and kivra.exe and ?server.exe along PATH. The\n"
    "answers are read from standard input, so they can come from a pipe:\n"
    "  printf 'n\\nn\\n' | ./install.exe\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 installed, 1 not installed (or the start failed), 2 a\n"
    "command line that install does not take.\n";

}  // namespace

int InstallCommand(int argc, char** argv) {
  if (argc <= 1) return InstallMain();
  // The first argument decides.
  const std::string_view argument = argv[1];
  if (argument == "--help") {
    std::fputs(kUsage, stdout);
    // Nothing is installed here; the constant serves as the success status 0.
    return kExitInstalled;
  }
  if (argument == "--version") {
    std::printf("%s %s\n", kProgram, KIVRA_VERSION);
    return kExitInstalled;
  }
  // A leading dash picks the wording: "-x" is an unknown option, "kit" an unexpected argument.
  std::fprintf(stderr, "%s: %s '%s' (try --help)\n", kProgram,
               argument.starts_with("-") ? "unknown option" : "unexpected argument", argv[1]);
  return kExitUsage;
}

}  // namespace installer
