#include "gateway/task_log.h"

#include "gateway/messages.h"
#include "host/host.h"

namespace gateway {

void TaskLogMessage(uint16_t message, HostStatus extra, std::string_view arg) {
  HostLogMessage(message, kGatewayModule, extra, arg);
}

void TaskLogMessageDetail(uint16_t message, HostStatus extra, std::string_view arg,
                          std::string_view detail) {
  HostLogMessageDetail(message, kGatewayModule, extra, arg, detail);
}

}  // namespace gateway
