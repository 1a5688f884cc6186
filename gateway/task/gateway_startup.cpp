#include "gateway/task/gateway_startup.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gateway/messages.h"
#include "gateway/task/gateway_main.h"
#include "gateway/task/task_runtime.h"
#include "gateway/transport/data_directory.h"
#include "gateway/transport/transport_log.h"
#include "host/host.h"

namespace gateway {

void GatewayConnectTransport() {
  SetTransportLogSink([](uint16_t message, std::string_view arg, uint16_t hostStatus) {
    TaskLogMessage(message, hostStatus, arg);
  });
  SetDataDirectorySource([]() -> std::optional<std::string> {
    std::array<char, 256> directory{};
    uint16_t length = HostGetIniString("Directory", directory.data(), directory.size());
    if (length == 0) return std::nullopt;
    return std::string(directory.data(), length);
  });
}

int GatewayStartup(int argc, char** argv) {
  if (HostInit(0) != kHostOk) return -1;
  (void)HostSecurityStart();
  RegisterGatewayStrings();
  GatewayConnectTransport();
  TaskContext task;
  HostStatus status = TaskRun(task, argc, argv, GatewayMain);
  if (status != kHostOk && (status & kHostShownBit) == 0) {
    std::array<char, 256> text{};
    HostLoadString(kHostModule, status, text.data(), text.size());
    std::printf("\n%s\n\n", text.data());
    std::fflush(stdout);
  }
  HostTerm();
  return 0;
}

}  // namespace gateway
