/*
 * Gives the install tests a throwaway server and the means to run programs against it. Short runs
 * go through RunShell, which feeds a file to standard input and collects status, output and
 * errors; SetupServer builds its command lines on that. Long runs use Background, whose effects
 * are watched with WaitForText, while FakeModemPort supplies a device. Problems in the helpers are
 * mostly recorded as test failures without stopping the caller. Temporary directories belong to
 * the call or object that made them and are removed with it.
 */
#include "installer/steps/install_e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace installer::testing {

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened gives an empty string, which lets WaitForText poll
// for a file that does not exist yet.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word opened again: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

ProgramRun RunShell(const std::string& command, const std::string& input) {
  // mkdtemp writes the final name over the X characters, so the pattern must be a writable array.
  char pattern[] = "/tmp/install_run_XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/in", std::ios::binary) << input;
  // The parentheses make the redirections cover the whole command line; without them, in "cd DIR
  // && program" only the last program would get them.
  const std::string line = "( " + command + " ) < " + Quote(dir + "/in") + " > " +
                           Quote(dir + "/out") + " 2> " + Quote(dir + "/err");
  int raw = std::system(line.c_str());
  ProgramRun run;
  // -1 stands for a shell that did not exit normally, for example one killed by a signal.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadAll(dir + "/out");
  run.err = ReadAll(dir + "/err");
  fs::remove_all(dir);
  return run;
}

SetupServer::SetupServer() {
  char pattern[] = "/tmp/install_e2e_XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr);
  dir_ = pattern;
  ProgramRun setup = RunShell(Quote(std::string(KIVRA_BIN_DIR) + "/kivra") + " setup " +
                              Quote(srv()));
  EXPECT_EQ(setup.status, 0) << setup.err;
}

SetupServer::~SetupServer() { fs::remove_all(dir_); }

ProgramRun SetupServer::Install(const std::string& answers) const {
  // The cd happens in the child shell, so the test's own working directory stays as it is.
  return RunShell("cd " + Quote(KIVRA_KIT_DIR) + " && env -u KIVRA_INI PATH=" +
                      Quote(srv() + ":/usr/bin:/bin") + " ./install.exe",
                  answers);
}

std::string SetupServer::Kivra(const std::vector<std::string>& args) const {
  std::string command = "KIVRA_INI=" + Quote(srv() + "/kivra.ini") + " " +
                        Quote(std::string(KIVRA_BIN_DIR) + "/kivra");
  for (const std::string& arg : args) command += " " + Quote(arg);
  ProgramRun run = RunShell(command);
  EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
  return run.out;
}

// A line feed at the end adds no empty last line: "a\n" gives one line and an empty text gives
// none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

long ModTime(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_mtime);
}

}  // namespace installer::testing

namespace installer::testing {

FakeModemPort::FakeModemPort(const std::string& dir, const std::string& name) {
  fs::create_directories(dir);
  // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master_, 0);
  // Access must be granted and the lock released before another process can open the terminal
  // side.
  EXPECT_EQ(::grantpt(master_), 0);
  EXPECT_EQ(::unlockpt(master_), 0);
  fs::create_symlink(::ptsname(master_), dir + "/" + name);
}

FakeModemPort::~FakeModemPort() {
  if (master_ >= 0) ::close(master_);
}

// The child replaces itself with the program, or leaves with status 127 when that fails. It uses
// _exit so that it does not flush buffers or run exit handlers copied from the test. If fork
// fails, pid_ is -1 and the other methods have nothing to act on.
Background::Background(const std::string& program, const std::string& outputFile) {
  pid_ = ::fork();
  if (pid_ == 0) {
    int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

Background::~Background() {
  // After a successful Stop pid_ is -1, so an id that the system may have given to another process
  // is not signalled.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int Background::Stop(double seconds) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // WNOHANG returns at once while the program still runs, which allows the time limit to be
    // checked. On a timeout pid_ is kept, and the destructor then kills the program.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

bool WaitForText(const std::string& path, const std::string& text, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The file is read at least once, even when `seconds` is 0.
  do {
    if (ReadAll(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace installer::testing
