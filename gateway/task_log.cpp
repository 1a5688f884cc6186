#include "gateway/task_log.h"

#include "gateway/messages.h"
#include "host/host.h"

namespace gateway {

void TaskLogMessage(uint16_t message, HostStatus extra, std::string_view arg,
                    std::string_view extraText) {
  HostLogMessage(message, kGatewayModule, extra, arg, extraText);
}

}  // namespace gateway
