// The small runtime every part of vorpex uses as a server task of the Kivra
// server: the wrapper that sets the task up around its body and takes it
// down again, numbered log lines, the status line, the idle pause, the
// server's stop request and the once-a-day signal. Single-threaded.
#pragma once

#include <cstdint>
#include <string_view>

#include "gateway/task_log.h"
#include "host/host_types.h"

namespace gateway {

// The task's own state: one per run, made by the program entry, filled by
// TaskRun and handed to the parts that show the status line, pause and
// watch for a new day.
struct TaskContext {
  uint16_t moduleHandle = 0;   // string module of the running program
  HostHandle statusLine = 0;   // the task's status line; 0 when none
  HostTimeDate previousIdle{}; // end of the idle pause before the last one
  HostTimeDate lastIdle{};     // task start, then the end of each idle pause
  uint32_t lastDay = 0;        // day of lastIdle at the last new-day report
  // The program's exit status the body asks for: 1 when the gateway
  // stopped because it could not start (its configuration, its port, the
  // lock), so that the server and a service manager can tell; else 0.
  int exitStatus = 0;
};

// The task body TaskRun calls: the task, argument count and vector.
using TaskBody = uint16_t (*)(TaskContext& task, int argc, char** argv);

// Registers the task with the host, sets task.moduleHandle, creates the status
// line under message kMsgTaskName, takes the start time, runs body, then
// removes the status line and ends the task. Gives 0 when the body ran, else
// the host status of the set-up step that failed (steps already done are
// undone).
[[nodiscard]] HostStatus TaskRun(TaskContext& task, int argc, char** argv, TaskBody body);

// Shows numbered message `message`, formatted with up to three arguments,
// as the task's status line; nothing when there is no status line.
void TaskSetStatus(const TaskContext& task, uint16_t message, std::string_view arg1 = {},
                   std::string_view arg2 = {}, std::string_view arg3 = {});

// 1 when the server has asked its tasks to stop, else 0.
[[nodiscard]] int TaskShouldTerminate();

// One idle pause (the host's delay of 1000 units). Gives 1 when the task
// should stop (at once, without pausing, when the request is already
// there), else 0.
[[nodiscard]] int TaskIdle(TaskContext& task);

// 1 once per new day: on the first call whose last idle pause ended at or
// after 02:00 of a day not reported yet. Else 0.
[[nodiscard]] int TaskDayHasElapsed(TaskContext& task);

// Hundredths of a second after midnight from which a day counts as new.
inline constexpr uint32_t kNewDayTicks = 720000;

// The host's delay units of one idle pause.
inline constexpr uint32_t kIdleDelayUnits = 1000;

}  // namespace gateway
