#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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
volatile std::sig_atomic_t hangup_flag = 0;
struct sigaction saved_term, saved_int, saved_hangup;

void OnStop(int) { stop_flag = 1; }
void OnHangup(int) { hangup_flag = 1; }

[[noreturn]] void FailChild(int report, int error) {
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

// The child's side of Start, up to the exec: async-signal-safe calls only.
[[noreturn]] void RunChild(const Launch& launch, pid_t parent, char* const* argv,
                           char* const* envp, int report) {
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) signal(s, SIG_DFL);
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  if (launch.parent_death_signal != 0) {
    if (prctl(PR_SET_PDEATHSIG, launch.parent_death_signal) != 0) FailChild(report, errno);
    // The parent may have ended before the signal was asked for: then it
    // will never come, and the child must not outlive the parent.
    if (getppid() != parent) {
      raise(launch.parent_death_signal);
      _exit(128 + launch.parent_death_signal);
    }
  }
  for (int fd : launch.inherited_fds) {
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) FailChild(report, errno);
  }
  if (!launch.working_directory.empty() && chdir(launch.working_directory.c_str()) != 0) {
    FailChild(report, errno);
  }
  execve(launch.program.c_str(), argv, envp);
  FailChild(report, errno);
}

class SystemRunner : public ProcessRunner {
 public:
  int Start(const Launch& launch, int* pid) override {
    // Everything the child needs is made before the fork: between fork and
    // exec the child may only make async-signal-safe calls.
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

    // The child reports a failure before or at exec through this pipe; a
    // successful exec closes it empty.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
      int error = errno;
      close(report[0]);
      close(report[1]);
      return error;
    }
    if (child == 0) {
      close(report[0]);
      RunChild(launch, parent, argv.data(), envp.data(), report[1]);
    }
    close(report[1]);
    int error = 0;
    ssize_t n;
    do {
      n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == sizeof error) {
      // The child never became the program: collect it here, so that no
      // exit of a process the caller does not know is reported later.
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      return error;
    }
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

HangupSignal::HangupSignal() {
  hangup_flag = 0;
  struct sigaction action {};
  action.sa_handler = OnHangup;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, &saved_hangup);
}

HangupSignal::~HangupSignal() { sigaction(SIGHUP, &saved_hangup, nullptr); }

volatile std::sig_atomic_t* HangupSignal::flag() { return &hangup_flag; }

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
