/*
 * Turns a process start into either one command's answer or a full gateway run between HostInit
 * and HostTerm, and its result into an exit code.
 */
#include "gateway/task/gateway_startup.h"

#include <array>
#include <cstdio>

#include "gateway/messages.h"
#include "gateway/task/gateway_command.h"
#include "gateway/task/gateway_main.h"
#include "gateway/task/task_runtime.h"
#include "host/host.h"

namespace gateway {

int GatewayStartup(int argc, char** argv) {
  if (argc > 1) return GatewayCommand(argc, argv);
  if (HostInit(0) != kHostOk) return -1;
  (void)HostSecurityStart();
  RegisterGatewayStrings();
  TaskContext task;
  HostStatus status = TaskRun(task, argc, argv, GatewayMain);
  if (status != kHostOk && (status & kHostShownBit) == 0) {
    std::array<char, 256> text{};
    // Looked up before HostTerm, while the host libraries that supply the text are still running.
    HostLoadString(kHostModule, status, text.data(), text.size());
    std::printf("\n%s\n\n", text.data());
    std::fflush(stdout);
  }
  HostTerm();
  // A task the host could not set up did not run either.
  if (status != kHostOk) return 1;
  return task.exitStatus;
}

}  // namespace gateway
