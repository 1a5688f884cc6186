// install: puts the pager gateway's files into a Kivra installation. Without
// arguments it runs the installation, reading the answers from standard
// input; --help and --version say what it is.
#include "installer/steps/install_command.h"

int main(int argc, char** argv) { return installer::InstallCommand(argc, argv); }
