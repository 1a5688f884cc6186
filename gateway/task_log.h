// The numbered log lines of vorpex: every part of the gateway logs through
// TaskLogMessage. A line is a message of the gateway's string table
// (module kGatewayModule, registered by RegisterGatewayStrings) formatted
// with its one optional argument, written by the host to the server
// console and log.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host_types.h"

namespace gateway {

// Logs numbered message `message` with its one optional argument, an
// additional host status (0: none) and an extra text beside the message
// (what is known beyond it, such as the modem's answer to a dial; empty:
// none).
void TaskLogMessage(uint16_t message, HostStatus extra = 0, std::string_view arg = {},
                    std::string_view extraText = {});

}  // namespace gateway
