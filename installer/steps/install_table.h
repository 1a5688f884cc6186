// The step table of install: 25 rows from the opening banner to the final
// message, and the program's run.
#pragma once

#include <span>

#include "installer/steps/step_machine.h"

namespace installer {

// The 25 rows. Row 1 fills the installation source directory, row 6 the
// run's HostInstallInfo, which the later rows read.
std::span<const InstallStep> InstallTable();

// Exit statuses of install. A failed installation ends with its error text
// and "The Gateway was not installed correctly", and with kExitNotInstalled
// so that a script can tell it from success.
inline constexpr int kExitInstalled = 0;
inline constexpr int kExitNotInstalled = 1;
inline constexpr int kExitStartFailed = 1;  // nothing is printed

// The whole program: answer characters, host start, the table, host end.
// Gives the exit status.
int InstallMain();

}  // namespace installer
