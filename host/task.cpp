// Start and end of the host, server tasks, the stop word and the pause.
#include <signal.h>

#include <algorithm>
#include <vector>

#include "host/host.h"
#include "host/internal/lifecycle.h"
#include "host/internal/memory.h"
#include "os/clock.h"

namespace host {
namespace {

bool initialized = false;
int task_state = 0;  // 0 none, 1 begun, 2 prepared, 3 ready
// This type is one that a signal handler can write while the main flow reads it. HostTaskEnd
// leaves the value as it is.
volatile std::sig_atomic_t stop_word = 0;
// Filled by HostTaskBegin and meaningful only while task_state is not 0.
struct sigaction old_actions[3];
constexpr int kStopSignals[3] = {SIGTERM, SIGINT, SIGHUP};

std::vector<void (*)()>& Hooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

void OnStopSignal(int) { stop_word = 1; }

}  // namespace

// Keeps each hook once, so HostOpenView can register its hook on every open and HostTerm still
// runs it a single time.
void RegisterTermHook(void (*hook)()) {
  auto& hooks = Hooks();
  if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void EndStatusLines();  // status.cpp

}  // namespace host

HostStatus HostInit(uint16_t) {
  host::initialized = true;
  return kHostOk;
}

HostStatus HostSecurityStart() { return host::initialized ? kHostOk : kHostErrNotInitialized; }

// Takes things down in order: the task, then the hooks from the last registered to the first, then
// the memory blocks, so that a hook can still use blocks.
void HostTerm() {
  if (host::task_state != 0) HostTaskEnd();
  auto& hooks = host::Hooks();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  host::FreeAllBlocks();
  host::initialized = false;
}

HostStatus HostTaskBegin(uint16_t, uint16_t) {
  if (!host::initialized) return kHostErrNotInitialized;
  // The old actions are saved only when no task is begun. Saving them again would store
  // OnStopSignal as the old action, and HostTaskEnd could not bring back the program's own.
  if (host::task_state == 0) {
    struct sigaction action {};
    action.sa_handler = host::OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(host::kStopSignals[i], &action, &host::old_actions[i]);
  }
  host::task_state = 1;
  return kHostOk;
}

HostStatus HostTaskPrepare(uint16_t) {
  if (host::task_state == 0) return kHostErrNoTask;
  // The maximum keeps a ready task at 3 when it is prepared again.
  host::task_state = std::max(host::task_state, 2);
  return kHostOk;
}

HostStatus HostTaskReady() {
  if (host::task_state < 2) return kHostErrNoTask;
  host::task_state = 3;
  return kHostOk;
}

void HostTaskEnd() {
  if (host::task_state == 0) return;
  host::EndStatusLines();
  for (int i = 0; i < 3; ++i) sigaction(host::kStopSignals[i], &host::old_actions[i], nullptr);
  host::task_state = 0;
}

volatile std::sig_atomic_t* HostTerminateFlag() { return &host::stop_word; }

// The units are milliseconds. A pause cut short by a stop request returns kHostOk too, so the
// caller has to read the stop word to tell the difference.
HostStatus HostDelay(uint32_t units) {
  os::Clock& clock = os::CurrentClock();
  const uint64_t end = clock.Millis() + units;
  // Sleeps in short steps so that a stop request ends the pause soon.
  constexpr uint64_t kStep = 50;
  while (host::stop_word == 0) {
    uint64_t now = clock.Millis();
    if (now >= end) break;
    // The last step is shortened to end on time: a pause of 120 sleeps 50, 50 and 20.
    clock.SleepUntil(std::min(end, now + kStep));
  }
  return kHostOk;
}
