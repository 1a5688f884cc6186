/*
 * Runs the built snpp as a child process and talks to it over plain sockets or through a Perl
 * client. SnppProcess starts the program with its output in a file and polls that file with
 * ListeningPort() until the port shows; Connect() and NetSnpp() then take that port. Replies
 * become short strings that tests can compare. A started child has to be reaped, by Stop() or by
 * the destructor.
 */
#include "tools/snpp/snpp_test_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "gateway/testing/e2e_support.h"

namespace snpp::testing {
namespace {

std::string BinDir() {
  const char* dir = std::getenv("KIVRA_BIN_DIR");
  return dir != nullptr ? dir : KIVRA_BIN_DIR;
}

}  // namespace

std::string ReadFileText(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

std::string ListeningPort(const std::string& log) {
  // Holds the version as text, so it has to change together with kVersion.
  const std::string marker = "SNPP: SNPP server 1.12 listening on ";
  size_t at = log.find(marker);
  if (at == std::string::npos) return {};
  size_t end = log.find('\n', at);
  std::string address = log.substr(at + marker.size(), end - at - marker.size());
  return address.substr(address.rfind(':') + 1);
}

SnppProcess::SnppProcess(const std::string& work_dir, const std::string& output_file) {
  // An old output file is removed before the fork, as its listening line would be taken for the
  // port of the new process.
  const std::string program = BinDir() + "/snpp";
  ::unlink(output_file.c_str());
  pid_ = fork();
  if (pid_ == 0) {
    int fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      close(fd);
    }
    if (chdir(work_dir.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits up to about ten seconds (400 times 25 ms), but gives up early when the child has ended,
  // as it does on a bad setting.
  for (int i = 0; i < 400 && port_.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port_ = ListeningPort(ReadFileText(output_file));
    int status = 0;
    if (port_.empty() && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
  }
  if (port_.empty()) throw std::runtime_error("snpp did not start: " + ReadFileText(output_file));
}

SnppProcess::~SnppProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Gives the exit status, or -1 when the child was reaped before, died of a signal or is still
// running after about ten seconds. In that last case pid_ is kept, so the destructor can kill it.
int SnppProcess::Stop(double* seconds) {
  if (pid_ <= 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (seconds != nullptr) {
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

os::UniqueFd Connect(const std::string& port) {
  os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to port " + port);
  }
  // Makes a silent server show up as "TIMEOUT" in ReadReply() instead of a test that hangs.
  timeval timeout{5, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

void SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a closed connection into an error return; without it SIGPIPE would end
    // the test program.
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server closed: what it said is still to be read
    sent += static_cast<size_t>(n);
  }
}

std::string ReadReply(int fd) {
  std::string line;
  char c;
  while (true) {
    // Reads byte by byte, because anything taken beyond the newline would be lost to the next
    // call.
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n == 0) return line.empty() ? "EOF" : line;
    // A server that closes with input still unread can reset the connection, which counts as an
    // ordinary end here.
    if (n < 0) return errno == ECONNRESET ? "EOF" : "TIMEOUT";
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadCodes(int fd, int count) {
  std::string codes;
  for (int i = 0; i < count; ++i) {
    std::string reply = ReadReply(fd);
    codes += (codes.empty() ? "" : " ") + reply.substr(0, reply == "EOF" || reply == "TIMEOUT" ? std::string::npos : 3);
    if (reply == "EOF" || reply == "TIMEOUT") break;
  }
  return codes;
}

std::vector<std::string> NetSnpp(const std::string& port, const std::vector<std::string>& steps) {
  std::vector<std::string> argv = {"/usr/bin/perl", KIVRA_SOURCE_DIR "/tools/snpp/snpp_client.pl",
                                   "127.0.0.1", port};
  argv.insert(argv.end(), steps.begin(), steps.end());
  gateway::testing::ToolResult result = gateway::testing::RunTool(argv);
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace snpp::testing
