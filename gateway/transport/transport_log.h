// Where the paging transport writes its numbered messages: a function that
// the modem driver holds (the TAP dialogue logs through it too) and that
// the reader of the modem command file is given. The running gateway logs
// them with TaskLogMessage; tests capture them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace gateway {

// Logs one message with an additional host status (0: none) and its
// optional text argument, in the order of TaskLogMessage.
using TransportLog =
    std::function<void(uint16_t message, uint16_t hostStatus, std::string_view arg)>;

// A TransportLog for programs without a host: writes the message text,
// with its argument filled in, and a nonzero host status to standard error.
void StandardErrorLog(uint16_t message, uint16_t hostStatus, std::string_view arg);

}  // namespace gateway
