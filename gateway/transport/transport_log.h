// Where the paging transport logs its messages. The task core logs through
// TaskLogMessage; until it is wired in, the transport calls a replaceable
// sink of the same shape. The default sink writes the message text, with
// its argument filled in, to standard error.
#pragma once

#include <cstdint>
#include <string_view>

namespace gateway {

using TransportLogSink = void (*)(uint16_t message, std::string_view arg, uint16_t hostStatus);

// Logs one message with its optional text argument and host status.
void TransportLog(uint16_t message, std::string_view arg = {}, uint16_t hostStatus = 0);

// Puts a sink in force (nullptr: the default sink again).
void SetTransportLogSink(TransportLogSink sink);

}  // namespace gateway
