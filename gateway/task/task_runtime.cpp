/*
 * Brackets a task body between host set-up and clean-up and gives it status texts, idle pauses and
 * a daily signal. TaskIdle moves lastIdle on, and TaskDayHasElapsed judges by that time alone, so
 * a new day is noticed only after a pause has ended in it.
 */
#include "gateway/task/task_runtime.h"

#include <array>

#include "gateway/messages.h"
#include "host/host.h"

namespace gateway {

HostStatus TaskRun(TaskContext& task, int argc, char** argv, TaskBody body) {
  HostStatus status = HostTaskBegin(0, 0);
  if (status != kHostOk) return status;
  status = HostTaskPrepare(0);
  if (status == kHostOk) status = HostTaskReady();
  if (status != kHostOk) {
    HostTaskEnd();
    return status;
  }
  // The running program's module is the string table it registered.
  task.moduleHandle = kGatewayModule;

  std::array<char, 63> name{};
  HostLoadString(task.moduleHandle, kMsgTaskName, name.data(), name.size());
  status = HostCreateStatusLine(name.data(), &task.statusLine);
  if (status != kHostOk) {
    // Zero is what TaskSetStatus takes as no status line.
    task.statusLine = 0;
    HostTaskEnd();
    return status;
  }
  HostCurrentTime(&task.lastIdle);

  uint16_t result = body(task, argc, argv);

  HostDeleteStatusLine(task.statusLine);
  task.statusLine = 0;
  HostTaskEnd();
  return result;
}

void TaskSetStatus(const TaskContext& task, uint16_t message, std::string_view arg1,
                   std::string_view arg2, std::string_view arg3) {
  if (task.statusLine == 0) return;
  std::array<char, 256> format{};
  uint16_t length = HostLoadString(task.moduleHandle, message, format.data(), format.size());
  std::array<char, 512> text{};
  const std::string_view args[] = {arg1, arg2, arg3};
  uint16_t shown = HostFormatText(text.data(), text.size(),
                                  std::string_view(format.data(), length), args);
  HostSetStatusText(task.statusLine, std::string_view(text.data(), shown));
}

int TaskShouldTerminate() { return *HostTerminateFlag() != 0 ? 1 : 0; }

int TaskIdle(TaskContext& task) {
  if (TaskShouldTerminate()) return 1;
  task.previousIdle = task.lastIdle;
  HostDelay(kIdleDelayUnits);
  HostCurrentTime(&task.lastIdle);
  // Asked again because the stop may have come during the delay.
  return TaskShouldTerminate();
}

int TaskDayHasElapsed(TaskContext& task) {
  if (task.lastIdle.day == task.lastDay) return 0;
  // Leaves lastDay alone, so a day first seen at 01:00 is still reported at 02:00, which is 2 *
  // 3600 * 100 = 720000 ticks.
  if (task.lastIdle.ticks < kNewDayTicks) return 0;
  task.lastDay = task.lastIdle.day;
  return 1;
}

}  // namespace gateway
