#include "gateway/task/gateway_startup.h"

#include <array>
#include <cstdio>
#include <vector>

#include "gateway/messages.h"
#include "gateway/task/gateway_main.h"
#include "gateway/task/task_runtime.h"
#include "host/host.h"

namespace gateway {

void RegisterGatewayStrings() {
  // The host keeps the span; the texts are literals of the message table.
  static const std::vector<HostString> strings = [] {
    std::vector<HostString> list;
    for (const MessageText& message : GatewayMessages()) {
      list.push_back({message.number, message.text});
    }
    return list;
  }();
  HostRegisterStrings(kGatewayModule, strings);
}

int GatewayStartup(int argc, char** argv) {
  if (HostInit(0) != kHostOk) return -1;
  (void)HostSecurityStart();
  RegisterGatewayStrings();
  HostStatus status = TaskRun(argc, argv, GatewayMain);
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
