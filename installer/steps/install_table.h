// The step table of install: 25 rows from the opening banner to the final
// message, and the program's run.
#pragma once

#include <span>

#include "installer/steps/step_machine.h"

namespace installer {

// The 25 rows. Row 1 fills the installation source directory, row 6 the
// run's HostInstallInfo, which the later rows read.
std::span<const InstallStep> InstallTable();

// The whole program: answer characters, host start, the table, host end.
// Gives the exit status: 1 when the start fails (nothing is printed), else
// 0, whether or not the installation succeeded.
int InstallMain();

}  // namespace installer
