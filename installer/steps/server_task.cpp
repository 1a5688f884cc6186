#include "installer/steps/server_task.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "installer/files/install_state.h"
#include "installer/steps/step_text.h"
#include "installer/toolkit/messages.h"

namespace installer {
namespace {

constexpr const char* kServerTasks = "Servertasks";
// The value is read whole: a list of any length keeps every task it names.
constexpr uint16_t kValueBufferSize = 0xFFFF;

}  // namespace

int32_t StepAddServerTask(uint16_t length, const char* name) {
  if (name == nullptr || length > kTaskNameMax) return kMsgInternalError;
  if (TheHostInstallInfo().isServer == 0) return kMsgAddTaskError;
  std::printf(GetMessage(kMsgIniUpdate), name);

  std::vector<char> buffer(kValueBufferSize);
  uint16_t got = HostGetIniString(kServerTasks, buffer.data(), kValueBufferSize);
  // A value that fills the buffer may have been cut: writing it back would
  // lose tasks.
  if (got == 0 || got >= kValueBufferSize - 1) return kMsgAddTaskError;
  std::string task = UpperCase(name);
  std::string value = UpperCase(std::string_view(buffer.data(), got));
  if (value.find(task) != std::string::npos) return 0;
  value += ",";
  value += task;
  // A list that was not written back would leave the gateway unstarted.
  if (HostSetIniString(kServerTasks, value) != kHostOk) return kMsgAddTaskError;
  return 0;
}

}  // namespace installer
