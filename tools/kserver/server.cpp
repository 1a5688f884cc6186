/*
 * Runs a set of programs as child processes, calls a routing function at intervals, and shuts down
 * when a stop word is set. LoadServerConfig fills a ServerConfig, the Server takes it over, and
 * Run drives the rest on the calling thread: lock the data directory, start the tasks, poll, stop.
 * Children not yet seen to end are kept in running_, which StartTasks fills and CollectExits
 * empties, both in the main loop and during StopTasks. The lock has to come before StartTasks,
 * since each launch passes on its descriptor.
 */
#include "tools/kserver/server.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/internal/ini.h"
#include "host/internal/status.h"
#include "os/files.h"
#include "os/os_error.h"
#include "os/path.h"
#include "tools/kserver/server_messages.h"

namespace kserver {
namespace {

constexpr std::string_view kRouterTask = "Router";
constexpr std::string_view kServerLockFile = ".kserver.lock";
constexpr uint64_t kPollMs = 100;

std::string IniString(std::string_view name) {
  char buffer[1024];
  uint16_t n = HostGetIniString(name, buffer, sizeof buffer);
  return std::string(buffer, n);
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// Only A to Z change; other bytes, such as those of UTF-8 letters, pass through whatever the
// locale is.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// A path that is already absolute is returned as it stands, with symbolic links unresolved. A
// relative one goes through realpath, which fails when the path does not exist; the input then
// comes back still relative. realpath allocates its result, so it is freed here once copied.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  return out;
}

}  // namespace

std::string FormatServerMessage(uint16_t number, std::span<const std::string_view> args) {
  for (const ServerMessage& m : kServerMessages) {
    if (m.number != number) continue;
    char buffer[2048];
    uint16_t n = HostFormatText(buffer, sizeof buffer, m.text, args);
    return std::string(buffer, n);
  }
  return {};
}

HostLogLevel ServerMessageLevel(uint16_t number) {
  for (const ServerMessage& m : kServerMessages) {
    if (m.number == number) return m.level;
  }
  return kHostLogInfo;
}

// On an error return the fields set so far stay in *config, so its contents count only after
// kHostOk. The ini path is made absolute first because exe_dir is derived from its directory.
HostStatus LoadServerConfig(std::string_view self, ServerConfig* config) {
  char path[1024];
  std::string ini = host::FindIniFile();
  if (ini.empty() || os::TestExists(ini) != 0) return kHostErrNoIni;
  config->ini_path = Absolute(ini);
  config->data_dir = host::DataDirectory();
  if (config->data_dir.empty()) return kHostErrNoDirectory;
  config->data_dir = Absolute(config->data_dir);
  if (HostGetServerName(path, sizeof path) == kHostOk) config->server_name = path;

  std::string iniDir(os::DirName(config->ini_path));
  if (os::TestExists(os::JoinPath(iniDir, "kivra.exe")) == 0) {
    config->exe_dir = iniDir;
  } else {
    config->exe_dir = std::string(os::DirName(Absolute(std::string(self))));
  }

  config->tasks.clear();
  const std::string tasks = IniString("Servertasks");
  std::string_view rest = tasks;
  // When no comma is left, substr(0, npos) takes the whole rest and the loop ends. Empty names are
  // dropped and the first spelling of a repeated name wins: "Router, Pager,,ROUTER" gives Router
  // and Pager.
  while (true) {
    size_t comma = rest.find(',');
    std::string name = Trimmed(rest.substr(0, comma));
    bool seen = false;
    for (const std::string& t : config->tasks) seen = seen || os::EqualsIgnoreCase(t, name);
    if (!name.empty() && !seen) config->tasks.push_back(name);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::string interval = Trimmed(IniString("RouterInterval"));
  if (!interval.empty()) {
    char* end = nullptr;
    unsigned long seconds = std::strtoul(interval.c_str(), &end, 10);
    // The whole text must be a number from 1 to 86399: "2" gives 2000 ms, while "5s", "0" or
    // "86400" leave the interval already in config.
    if (end != nullptr && *end == '\0' && seconds > 0 && seconds < 86400) {
      config->route_interval_ms = seconds * 1000;
    }
  }
  return kHostOk;
}

std::string FindTaskProgram(std::string_view exe_dir, std::string_view name) {
  // The "$" form is preferred. A match that is not an executable file does not end the search; the
  // lower-case name is still tried.
  for (const std::string& candidate : {"$" + std::string(name) + ".EXE", Lower(name)}) {
    if (auto found = os::ResolveExisting(os::JoinPath(exe_dir, candidate))) {
      if (os::IsExecutableFile(*found)) return *found;
    }
  }
  return {};
}

Server::Server(ServerConfig config, os::ProcessRunner& processes, os::Clock& clock,
               const volatile std::sig_atomic_t* stop, LogFunction log, RouteFunction route)
    : config_(std::move(config)),
      processes_(processes),
      clock_(clock),
      stop_(stop),
      log_(std::move(log)),
      route_(std::move(route)) {}

void Server::Log(uint16_t number, std::initializer_list<std::string_view> args) {
  LogAt(ServerMessageLevel(number), number, args);
}

void Server::LogAt(HostLogLevel level, uint16_t number,
                   std::initializer_list<std::string_view> args) {
  // The formatted string is a temporary, so a log function that wants to keep the line has to copy
  // it.
  log_(level,
       FormatServerMessage(number, std::span<const std::string_view>(args.begin(), args.size())));
}

void Server::AnswerHangup() {
  if (hangup_ == nullptr || *hangup_ == 0) return;
  *hangup_ = 0;
  // The flag is already cleared when the line is written, so a hangup that arrives during the
  // write sets it again and is answered in the next round.
  Log(kMsgLogReopened, {host::LogPath(config_.data_dir)});
}

void Server::StartTasks() {
  if (config_.tasks.empty()) Log(kMsgNoTasks, {});
  for (const std::string& name : config_.tasks) {
    // The router gets no process: router_ makes Run call RouteOnce, and since it does not enter
    // running_, no signal is sent for it.
    if (os::EqualsIgnoreCase(name, kRouterTask)) {
      router_ = true;
      Log(kMsgRouterStarted, {});
      continue;
    }
    // A name from the ini file must not lead outside the executables
    // directory.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
      Log(kMsgTaskBadName, {name});
      continue;
    }
    std::string program = FindTaskProgram(config_.exe_dir, name);
    if (program.empty()) {
      Log(kMsgTaskNotFound, {name, name, Lower(name), config_.exe_dir});
      continue;
    }
    os::Launch launch;
    launch.program = program;
    launch.argv0 = name;
    launch.working_directory = config_.data_dir;
    launch.environment = {{"KIVRA_INI", config_.ini_path}};
    launch.parent_death_signal = SIGTERM;
    if (lock_) launch.inherited_fds = {lock_->fd()};
    int pid = 0;
    // A failed start costs only this task; the remaining names are still tried.
    if (int error = processes_.Start(launch, &pid); error != 0) {
      Log(kMsgTaskNotStarted, {name, std::strerror(error)});
      continue;
    }
    running_.push_back({name, pid});
    Log(kMsgTaskStarted, {name, program, std::to_string(pid)});
  }
}

// Drains the exits that are ready, since several tasks may end between two polls. An exit whose
// pid is not in running_ is dropped without a line.
void Server::CollectExits() {
  while (auto exit = processes_.PollExit()) {
    auto it = std::find_if(running_.begin(), running_.end(),
                           [&](const Task& t) { return t.pid == exit->pid; });
    if (it == running_.end()) continue;
    const std::string code = std::to_string(exit->code);
    // exit->code is the signal number in this branch and the exit status in the other.
    if (exit->signaled) {
      Log(kMsgTaskEndedBySignal, {it->name, code});
    } else {
      LogAt(exit->code == 0 ? kHostLogInfo : kHostLogError, kMsgTaskEnded, {it->name, code});
    }
    // Erased last, because the log calls above read it->name.
    running_.erase(it);
  }
}

// Holds up the main loop while route_ runs, so exits and hangups wait until it returns; the
// options carry the stop word so that routing can notice a stop request meanwhile. Lines gathered
// before a failure are logged ahead of the failure.
void Server::RouteOnce() {
  host::RouteOptions options;
  options.stop = stop_;
  host::RouteOutcome outcome;
  HostStatus status = route_(options, &outcome);
  for (const std::string& line : outcome.lines) Log(kMsgRouterLine, {line});
  if (status != kHostOk) {
    char text[256];
    // Without a text for the masked code its number is logged instead, as in "status 5".
    if (HostLoadString(kHostModule, status & kHostErrorMask, text, sizeof text) == 0) {
      std::snprintf(text, sizeof text, "status %u", status & kHostErrorMask);
    }
    Log(kMsgRouterFailed, {text});
  }
}

void Server::StopTasks() {
  Log(kMsgServerStopping, {});
  for (const Task& t : running_) processes_.Signal(t.pid, SIGTERM);
  const uint64_t deadline = clock_.Millis() + config_.stop_grace_ms;
  while (true) {
    // Exits are collected before the deadline is checked, so a task that ended during the last
    // sleep is not killed. That sleep is cut to the deadline: with 40 ms left it lasts 40 ms, not
    // 100.
    CollectExits();
    if (running_.empty()) break;
    uint64_t now = clock_.Millis();
    if (now >= deadline) break;
    clock_.SleepUntil(std::min(deadline, now + kPollMs));
  }
  for (const Task& t : running_) {
    processes_.Signal(t.pid, SIGKILL);
    Log(kMsgTaskKilled, {t.name, std::to_string(config_.stop_grace_ms / 1000)});
  }
  // A killed process ends at once; its exit is collected so that no zombie
  // stays behind (and logged like any end).
  const uint64_t reapDeadline = clock_.Millis() + 5000;
  while (!running_.empty() && clock_.Millis() < reapDeadline) {
    CollectExits();
    if (!running_.empty()) clock_.SleepUntil(clock_.Millis() + 10);
  }
  if (router_) Log(kMsgRouterEnded, {});
}

uint16_t Server::LockDataDirectory() {
  const std::string path = os::JoinPath(config_.data_dir, kServerLockFile);
  uint16_t error = os::NamedLock::AcquireFile(path, &lock_);
  if (error == os::kErrAlreadyExists) {
    // Waiting, rather than giving up after a while, since the holder ends
    // in its own time: a killed server's tasks got SIGTERM and stop as
    // they do when asked, and another server holds it until it stops.
    Log(kMsgServerWaiting, {config_.data_dir});
    // Leaving through the stop word keeps error at kErrAlreadyExists, which Run takes as an
    // ordinary stop with status 0; another nonzero code is a refusal and gives 1.
    while (error == os::kErrAlreadyExists && *stop_ == 0) {
      clock_.SleepUntil(clock_.Millis() + kPollMs);
      error = os::NamedLock::AcquireFile(path, &lock_);
    }
  }
  if (error != 0 && error != os::kErrAlreadyExists) {
    Log(kMsgServerLockFailed, {config_.data_dir, std::to_string(error)});
  }
  return error;
}

int Server::Run() {
  Log(kMsgServerStarting, {config_.server_name});
  if (uint16_t error = LockDataDirectory(); error != 0) {
    if (error != os::kErrAlreadyExists) return 1;
    Log(kMsgServerStopped, {});  // asked to stop while it waited
    return 0;
  }
  StartTasks();
  // Due at once, so the first pass routes without waiting for an interval.
  uint64_t nextRoute = clock_.Millis();
  while (*stop_ == 0) {
    CollectExits();
    AnswerHangup();
    uint64_t now = clock_.Millis();
    if (router_ && now >= nextRoute) {
      RouteOnce();
      // Counted from the end of the routing, so a run longer than the interval is not followed by
      // a burst of overdue ones. The loop then looks at the stop word and the exits again before
      // it sleeps.
      nextRoute = clock_.Millis() + config_.route_interval_ms;
      continue;
    }
    uint64_t wake = now + kPollMs;
    // With now at 4950 and nextRoute at 5000 the sleep ends at 5000 rather than 5050.
    if (router_) wake = std::min(wake, nextRoute);
    clock_.SleepUntil(wake);
  }
  StopTasks();
  Log(kMsgServerStopped, {});
  return 0;
}

}  // namespace kserver
