// install: puts the pager gateway's files into a Kivra installation. Takes
// no arguments; answers are read from standard input.
#include "installer/steps/install_table.h"

int main() { return installer::InstallMain(); }
