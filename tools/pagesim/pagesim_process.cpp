/*
 * Runs the simulator as a child process for tests, either alongside the test or to its end. Both
 * ways go through Spawn, which returns the read ends of two pipes. PagesimProcess drops the output
 * pipe after the first line and keeps the error pipe for Stop, which drains it and then reaps the
 * child; RunPagesim drains both pipes before it asks for the status.
 */
#include "tools/pagesim/pagesim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace pagesim_test {
namespace {

constexpr int kReadyWaitMs = 10'000;

// Starts pagesim with its standard output and error on pipes.
pid_t Spawn(const std::vector<std::string>& args, int* outFd, int* errFd) {
  std::string program = std::string(KIVRA_BIN_DIR) + "/pagesim";
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  // Close-on-exec shuts the four original descriptors in the child, while the dup2 copies stay
  // open as 1 and 2. With the write ends closed here as well, ReadAll sees end of file when the
  // child exits.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  *outFd = out[0];
  *errFd = err[0];
  return pid;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

PagesimProcess::PagesimProcess(const std::vector<std::string>& args) {
  int outFd = -1;
  pid_ = Spawn(args, &outFd, &errFd_);
  std::string line;
  char c;
  pollfd p{outFd, POLLIN, 0};
  // The limit runs anew for each byte, not for the whole line.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, kReadyWaitMs) > 0 &&
         ::read(outFd, &c, 1) == 1) {
    line += c;
  }
  ::close(outFd);
  // "ready COM1\n" has 11 characters, so substr(6, 4) gives COM1. A line cut off before its
  // newline leaves where_ unset.
  if (line.rfind("ready ", 0) == 0 && line.back() == '\n') {
    where_ = line.substr(6, line.size() - 7);
  }
}

PagesimProcess::~PagesimProcess() { Stop(); }

int PagesimProcess::port() const {
  // The last colon counts, so [::1]:8080 gives 8080.
  size_t colon = where_ ? where_->rfind(':') : std::string::npos;
  return colon == std::string::npos ? -1 : std::stoi(where_->substr(colon + 1));
}

int PagesimProcess::Stop() {
  // A second call does nothing, so the destructor may follow an explicit Stop.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  // Read before the wait, since a child blocked on a full pipe would never exit.
  err_ = ReadAll(errFd_);
  ::close(errFd_);
  int status = WaitExit(pid_);
  pid_ = -1;
  return status;
}

PagesimRun RunPagesim(const std::vector<std::string>& args) {
  int outFd = -1, errFd = -1;
  pid_t pid = Spawn(args, &outFd, &errFd);
  PagesimRun run;
  run.out = ReadAll(outFd);
  run.err = ReadAll(errFd);
  ::close(outFd);
  ::close(errFd);
  run.status = WaitExit(pid);
  return run;
}

ScratchDir::ScratchDir(const std::string& base) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = !base.empty() ? base : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string tmpl = dir + "/pagesimXXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace pagesim_test
