// The numbered log lines of vorpex: every part of the gateway logs through
// TaskLogMessage. A line is a message of the gateway's string table
// (module kGatewayModule, registered by RegisterGatewayStrings) formatted
// with its one optional argument, written by the host to the server
// console and log.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "host/host_types.h"

namespace gateway {

// Logs numbered message `message` with its one optional argument and an
// additional host status (0: none).
void TaskLogMessage(uint16_t message, HostStatus extra = 0, std::string_view arg = {});

// The same with the cause of a failure in words after the additional
// status's text (empty: nothing more), as the line's extra text.
void TaskLogMessageDetail(uint16_t message, HostStatus extra, std::string_view arg,
                          std::string_view detail);

// The same for a message with several "%s": formatted with args (in order),
// logged as one line with the additional host status, at the message's
// level.
void TaskLogFormatted(uint16_t message, HostStatus extra,
                      std::initializer_list<std::string_view> args);

}  // namespace gateway
