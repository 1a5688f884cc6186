/*
 * Runs the built programs as child processes against a scratch server. The server's location
 * travels in environment variables that the children inherit, so it must be set up before a
 * program starts, and one process can have one such server in force at a time. Short tools run to
 * their end with their output caught through a pipe. The gateway runs in the background, is polled
 * for its exit, and is judged by what the server log gained since the first start.
 */
#include "gateway/testing/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "gateway/testing/test_host.h"

namespace gateway::testing {
namespace {

// The environment variable wins over the path compiled in under the same name.
std::string BinDir() {
  const char* dir = std::getenv("KIVRA_BIN_DIR");
  return dir != nullptr ? dir : KIVRA_BIN_DIR;
}

// Meant for a forked child, as it replaces the process. execv does not search PATH, so argv[0]
// must be a path. _exit skips the exit handlers and the buffered output copied from the parent;
// 127 is the shell's status for a command that could not be run.
[[noreturn]] void Exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// A death by signal is given the way a shell does: SIGKILL, 9, becomes 137.
int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    Exec(argv);
  }
  // While the parent holds the write end open, the read loop below would never see the end of the
  // output.
  close(out[1]);
  ToolResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  close(out[0]);
  int status = 0;
  // Waiting comes after reading to the end. The other way round, a child that filled the pipe
  // would block and both would wait for ever.
  waitpid(pid, &status, 0);
  result.exitStatus = ExitStatus(status);
  while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result;
}

std::string VorpexProgram() { return BinDir() + "/vorpex"; }

// args must not be empty, because the error message names its first element.
std::string RunKivra(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BinDir() + "/kivra"};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolResult result = RunTool(argv);
  if (result.exitStatus != 0) throw std::runtime_error("kivra " + args[0] + " failed");
  return result.output;
}

void SetUpScratchServer(const std::string& dir, const std::string& serverName, int build) {
  const std::filesystem::path root(dir);
  std::vector<std::string> setup = {BinDir() + "/kivra", "setup", root / "srv", "--server",
                                    serverName};
  if (build != 0) {
    setup.push_back("--build");
    setup.push_back(std::to_string(build));
  }
  // A variable left from an earlier server must not steer the setup of this one.
  unsetenv("KIVRA_INI");
  if (RunTool(setup).exitStatus != 0) throw std::runtime_error("kivra setup failed");
  std::filesystem::create_directories(root / "lock");
  // Set once setup has succeeded; the kivra call below and the later children find the new server
  // through it.
  setenv("KIVRA_INI", (root / "srv/kivra.ini").c_str(), 1);
  setenv("KIVRA_LOCK_DIR", (root / "lock").c_str(), 1);
  setenv("KIVRA_DEVICE_DIR", (root / "dev").c_str(), 1);
  setenv("KIVRA_UUCP_LOCK_DIR", (root / "lock").c_str(), 1);
  RunKivra({"design", "refresh", "NAMES", KIVRA_KIT_DIR "/PageForm.KVT"});
  const std::filesystem::path data = root / "srv/data";
  // copy_file throws when the target exists, so dir has to be fresh.
  for (const char* file : {"Generic.TAP", "PageLog.KVT"}) {
    std::filesystem::copy_file(std::string(KIVRA_KIT_DIR "/") + file, data / file);
  }
}

void ForgetScratchServer() {
  for (const char* name : {"KIVRA_INI", "KIVRA_LOCK_DIR", "KIVRA_DEVICE_DIR", "KIVRA_UUCP_LOCK_DIR"}) {
    unsetenv(name);
  }
}

GatewayProcess::GatewayProcess(const std::string& workDir, const std::string& outputFile) {
  const std::string program = VorpexProgram();
  pid_ = fork();
  if (pid_ == 0) {
    // Appending lets several gateways share one output file without overwriting each other. The
    // file is opened before the chdir, so a relative name is resolved in the caller's directory.
    int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      close(fd);
    }
    // 126 tells a missing work directory from a program that could not be run, 127.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    Exec({program});
  }
}

GatewayProcess::~GatewayProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int GatewayProcess::WaitForExit(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (pid_ > 0) {
    int status = 0;
    rusage usage{};
    pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      // The process is collected and its number may be reused, so it is forgotten at once. The
      // exit status is therefore given a single time; later calls return -1.
      pid_ = -1;
      cpu_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      return ExitStatus(status);
    }
    // Tested after the poll, so a wait of 0 seconds still looks once, which Running relies on.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

int GatewayProcess::Stop() {
  if (pid_ > 0) kill(pid_, SIGTERM);
  return WaitForExit(30);
}

// Not a pure query: when the process has ended, this collects it and drops its exit status, and a
// later Stop gives -1.
bool GatewayProcess::Running() {
  if (pid_ <= 0) return false;
  return WaitForExit(0) == -1 && pid_ > 0;
}

KivraServer::KivraServer(const std::string& serverName, int build) {
  SetUpScratchServer(dir_.path(), serverName, build);
  port_.LinkAs(dir_ / "dev");
}

KivraServer::~KivraServer() { ForgetScratchServer(); }

std::string KivraServer::Kivra(const std::vector<std::string>& args) { return RunKivra(args); }

ToolResult KivraServer::Vorpex(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BinDir() + "/vorpex"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv);
}

std::string KivraServer::AddGateway(const std::string& server, int poll) {
  return Kivra({"doc", "create", "NAMES", "--form", "Pager Gateway Settings",
                "PagerServer=" + server, "PagerAdmin=Pat Admin",
                "PagerPoll#=" + std::to_string(poll)});
}

// The mail file is named after the part before the first dot: sky.pager gets sky.box.
std::string KivraServer::AddService(const std::string& gateway, const std::string& domain) {
  // The pseudo-terminal standing in for COM1 takes eight data bits only.
  return Kivra({"doc", "create", "NAMES", "--form", "Pager Svc Settings", "--parent", gateway,
                "PagerDomain=" + domain,
                "PagerMailFile=" + domain.substr(0, domain.find('.')) + ".box",
                "PagerPhone=5551234", "PagerBitsVal#=8", "PagerParity=NONE"});
}

std::unique_ptr<GatewayProcess> KivraServer::StartGateway() {
  // Fixed at the first start, so the lines of later gateways are added to those of earlier ones.
  if (logStart_ == std::string::npos) logStart_ = os::ReadFile(data() + "/kivra.log").size();
  return std::make_unique<GatewayProcess>(data(), dir_ / "vorpex.out");
}

std::vector<std::string> KivraServer::GatewayLines() const {
  std::string log = os::ReadFile(data() + "/kivra.log");
  // Before the first start logStart_ is npos, which substr would reject; the smaller value gives
  // an empty list instead.
  return LogLinesOf(log.substr(std::min(log.size(), logStart_)));
}

bool KivraServer::WaitForLine(const std::string& line, double seconds) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    for (const std::string& l : GatewayLines()) {
      if (l == line) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace gateway::testing
