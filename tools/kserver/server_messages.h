// The server's messages: every line kserver writes to the server log, and
// the level the journal records for it. Each "%s" takes the next argument.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/host_types.h"

namespace kserver {

inline constexpr uint16_t kMsgServerStarting = 1;
inline constexpr uint16_t kMsgServerStopping = 2;
inline constexpr uint16_t kMsgServerStopped = 3;
inline constexpr uint16_t kMsgTaskStarted = 4;
inline constexpr uint16_t kMsgTaskNotFound = 5;
inline constexpr uint16_t kMsgTaskNotStarted = 6;
inline constexpr uint16_t kMsgTaskBadName = 7;
inline constexpr uint16_t kMsgTaskEnded = 8;
inline constexpr uint16_t kMsgTaskEndedBySignal = 9;
inline constexpr uint16_t kMsgTaskKilled = 10;
inline constexpr uint16_t kMsgRouterStarted = 11;
inline constexpr uint16_t kMsgRouterEnded = 12;
inline constexpr uint16_t kMsgRouterLine = 13;
inline constexpr uint16_t kMsgRouterFailed = 14;
inline constexpr uint16_t kMsgNoTasks = 15;
inline constexpr uint16_t kMsgNoDirectory = 16;
inline constexpr uint16_t kMsgServerWaiting = 17;
inline constexpr uint16_t kMsgServerLockFailed = 18;
inline constexpr uint16_t kMsgLogReopened = 19;

struct ServerMessage {
  uint16_t number;
  std::string_view text;
  HostLogLevel level = kHostLogInfo;
};

inline constexpr ServerMessage kServerMessages[] = {
    {kMsgServerStarting, "Server %s starting", kHostLogNotice},
    {kMsgServerStopping, "Server stopping: asking the tasks to stop", kHostLogNotice},
    {kMsgServerStopped, "Server stopped", kHostLogNotice},
    {kMsgTaskStarted, "Task %s started: %s (process %s)"},
    {kMsgTaskNotFound, "Task %s not started: there is no program $%s.EXE or %s in %s",
     kHostLogError},
    {kMsgTaskNotStarted, "Task %s not started: %s", kHostLogError},
    {kMsgTaskBadName, "Task %s not started: a task name cannot hold \"/\"", kHostLogError},
    // Logged at error level when the status is not 0 (Server::CollectExits).
    {kMsgTaskEnded, "Task %s ended (exit status %s)"},
    {kMsgTaskEndedBySignal, "Task %s ended (signal %s)", kHostLogWarning},
    {kMsgTaskKilled, "Task %s did not stop within %s seconds and was killed", kHostLogWarning},
    {kMsgRouterStarted, "Task Router started"},
    {kMsgRouterEnded, "Task Router ended"},
    {kMsgRouterLine, "Router: %s"},
    {kMsgRouterFailed, "Router: routing stopped: %s", kHostLogError},
    {kMsgNoTasks, "Servertasks names no task", kHostLogWarning},
    {kMsgNoDirectory, "kserver: %s", kHostLogError},
    {kMsgServerWaiting,
     "Server waiting: another server, or a task of an earlier one, still uses the data directory "
     "%s",
     kHostLogWarning},
    {kMsgServerLockFailed, "Server cannot lock the data directory %s (error %s)", kHostLogError},
    {kMsgLogReopened, "Server log reopened: %s"},
};

// Message `number` with its arguments; "" for a number not in the table.
std::string FormatServerMessage(uint16_t number, std::span<const std::string_view> args);
// The level of message `number` (info for a number not in the table).
HostLogLevel ServerMessageLevel(uint16_t number);

}  // namespace kserver
