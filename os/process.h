// Child processes and the stop signals, behind an interface so that the
// server's supervision is tested with a fake.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

struct Launch {
  std::string program;                // path of the executable
  std::string argv0;                  // argument 0 (the program when empty)
  std::vector<std::string> args;      // further arguments
  std::string working_directory;      // empty: the caller's
  // Variables set (or replaced) on top of the caller's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // A signal the child gets when the process that started it ends, however
  // it ends, even by SIGKILL (0: none). Strictly it is sent when the thread
  // that called Start ends: start such children from the main thread. It
  // reaches the child, not the programs the child starts in turn.
  int parent_death_signal = 0;
  // Descriptors of ours that the child keeps open (every other descriptor
  // opened close-on-exec stays closed in it).
  std::vector<int> inherited_fds;
};

// How a child ended.
struct ProcessExit {
  int pid = 0;
  bool signaled = false;  // ended by a signal (code) rather than exiting (code)
  int code = 0;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the program with default signal handling and an empty signal
  // mask. Gives 0 and the child's *pid, or the errno of the failure (the
  // program not found or not executable, the directory missing, ...).
  virtual int Start(const Launch& launch, int* pid) = 0;
  // A child of this process that has ended, collected without waiting;
  // nothing when none has.
  virtual std::optional<ProcessExit> PollExit() = 0;
  // Sends a signal; false when the process is gone.
  virtual bool Signal(int pid, int signal) = 0;
};

// The system's processes (fork and exec, waitpid, kill).
ProcessRunner& SystemProcesses();

// While alive, SIGTERM and SIGINT set the stop flag instead of ending the
// process; the old handlers come back afterwards. One at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // Nonzero once a stop signal came (tests may set it).
  static volatile std::sig_atomic_t* flag();
};

// While alive, SIGHUP sets the hang-up flag instead of ending the process:
// the convention by which a daemon is told to reopen its log file. The old
// handler comes back afterwards. One at a time.
class HangupSignal {
 public:
  HangupSignal();
  ~HangupSignal();
  HangupSignal(const HangupSignal&) = delete;
  HangupSignal& operator=(const HangupSignal&) = delete;
  // Nonzero once SIGHUP came; the owner clears it when it has answered.
  static volatile std::sig_atomic_t* flag();
};

// The path of the running program ("" when unknown).
std::string SelfExecutable();
// True when the path is a regular file that may be executed.
bool IsExecutableFile(std::string_view path);

}  // namespace os
