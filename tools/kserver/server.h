// The server: starts the tasks of "Servertasks", routes mail, and stops the
// tasks when it is asked to stop.
//
// "Router" is the server's own task: it routes the mailbox every
// `route_interval_ms`. Any other name runs the program "$<NAME>.EXE" or
// "<name>" (lower case) found, ignoring case, in the executables directory,
// with the data directory as working directory and KIVRA_INI set. Each
// start and end of a task is logged, with the task's exit status (a status
// other than 0 at error level); a task that ends by itself is not
// restarted. On a stop request every task gets SIGTERM; one that has not
// ended `stop_grace_ms` later is killed (SIGKILL) and that is logged.
//
// A task ends with the server however the server ends: it gets SIGTERM
// when the server is gone, even after a SIGKILL. The server holds the lock
// file ".kserver.lock" in the data directory, and its tasks inherit it, so
// the lock stays held until the server and every task it started have
// ended. A server that finds the lock held (another server, or the tasks of
// a killed one still ending) logs that it waits and starts nothing until it
// gets the lock or is asked to stop: its tasks would otherwise meet their
// predecessors' locks and end at once.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"
#include "host/router.h"
#include "os/clock.h"
#include "os/named_lock.h"
#include "os/process.h"

namespace kserver {

inline constexpr uint64_t kDefaultRouteIntervalMs = 5000;
inline constexpr uint64_t kStopGraceMs = 30000;

struct ServerConfig {
  std::string server_name;
  std::string ini_path;    // absolute
  std::string data_dir;
  std::string exe_dir;     // where the task programs are
  std::vector<std::string> tasks;
  uint64_t route_interval_ms = kDefaultRouteIntervalMs;
  uint64_t stop_grace_ms = kStopGraceMs;
};

// The configuration from the ini file in force (HostInit done): "Directory",
// "ServerName", "Servertasks" (names separated by ","), "RouterInterval"
// (seconds). The executables directory is the ini file's when kivra.exe is
// there, else the directory of `self` (the running program). 0, or
// kHostErrNoIni / kHostErrNoDirectory.
[[nodiscard]] HostStatus LoadServerConfig(std::string_view self, ServerConfig* config);

// The path of a task's program in `exe_dir`; empty when there is none.
std::string FindTaskProgram(std::string_view exe_dir, std::string_view name);

class Server {
 public:
  // One line of the server log and its level.
  using LogFunction = std::function<void(HostLogLevel, std::string_view)>;
  using RouteFunction = std::function<HostStatus(const host::RouteOptions&, host::RouteOutcome*)>;

  // `stop` is the stop word (set by a signal); `route` routes once.
  Server(ServerConfig config, os::ProcessRunner& processes, os::Clock& clock,
         const volatile std::sig_atomic_t* stop, LogFunction log, RouteFunction route);

  // While the server runs, a nonzero *hangup (set by SIGHUP) is answered by
  // a line in the server log, which is opened for each line: after the log
  // was renamed away (rotated), that line begins the new one. The server
  // clears the flag. Tasks are not told: they write the log the same way.
  void SetHangupFlag(volatile std::sig_atomic_t* hangup) { hangup_ = hangup; }

  // Runs until the stop word is set and every task has ended. Gives the
  // program's exit status: 0, or 1 when the data directory's lock is
  // refused (not merely held).
  int Run();

 private:
  struct Task {
    std::string name;
    int pid = 0;
  };

  void Log(uint16_t number, std::initializer_list<std::string_view> args);
  void LogAt(HostLogLevel level, uint16_t number, std::initializer_list<std::string_view> args);
  void AnswerHangup();
  // Takes the data directory's lock into lock_, waiting while it is held:
  // 0, 183 when the stop word came first, or the code of a refusal.
  uint16_t LockDataDirectory();
  void StartTasks();
  void CollectExits();
  void RouteOnce();
  void StopTasks();

  ServerConfig config_;
  os::ProcessRunner& processes_;
  os::Clock& clock_;
  const volatile std::sig_atomic_t* stop_;
  volatile std::sig_atomic_t* hangup_ = nullptr;
  LogFunction log_;
  RouteFunction route_;
  bool router_ = false;
  std::vector<Task> running_;
  std::unique_ptr<os::NamedLock> lock_;
};

}  // namespace kserver
