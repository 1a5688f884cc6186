#include "os/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace os {
namespace {

volatile std::sig_atomic_t stop_flag = 0;
struct sigaction saved_term, saved_int;

void OnStop(int) { stop_flag = 1; }

class SystemRunner : public ProcessRunner {
 public:
  int Start(const Launch& launch, int* pid) override {
    // The child's environment: ours, with the given variables replaced.
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      bool replaced = false;
      for (const auto& [name, value] : launch.environment) {
        replaced = replaced || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                                entry[name.size()] == '=');
      }
      if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : launch.environment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string argv0 = launch.argv0.empty() ? launch.program : launch.argv0;
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv{argv0.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!launch.working_directory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, launch.working_directory.c_str());
    }
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    int rc = posix_spawn(&child, launch.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return rc;
    *pid = child;
    return 0;
  }

  std::optional<ProcessExit> PollExit() override {
    int status = 0;
    pid_t pid;
    do {
      pid = waitpid(-1, &status, WNOHANG);
    } while (pid < 0 && errno == EINTR);
    if (pid <= 0) return std::nullopt;
    ProcessExit exit;
    exit.pid = pid;
    exit.signaled = WIFSIGNALED(status);
    exit.code = exit.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    return exit;
  }

  bool Signal(int pid, int signal) override { return pid > 0 && kill(pid, signal) == 0; }
};

}  // namespace

ProcessRunner& SystemProcesses() {
  static SystemRunner runner;
  return runner;
}

StopSignals::StopSignals() {
  stop_flag = 0;
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, &saved_term);
  sigaction(SIGINT, &action, &saved_int);
}

StopSignals::~StopSignals() {
  sigaction(SIGTERM, &saved_term, nullptr);
  sigaction(SIGINT, &saved_int, nullptr);
}

volatile std::sig_atomic_t* StopSignals::flag() { return &stop_flag; }

std::string SelfExecutable() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

bool IsExecutableFile(std::string_view path) {
  std::string p(path);
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

}  // namespace os
