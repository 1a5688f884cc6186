// The program entry of vorpex.
#pragma once

namespace gateway {

// Starts the host libraries, runs the task (TaskRun with GatewayMain) and
// ends the host libraries. Gives -1 when the host libraries cannot start,
// 1 when the task could not be set up or did not start (task.exitStatus),
// else 0. A set-up failure of the task that the host has not shown yet is
// printed to standard output as "\n%s\n\n". A command line with arguments
// is answered by GatewayCommand instead (gateway_command.h).
int GatewayStartup(int argc, char** argv);

}  // namespace gateway
