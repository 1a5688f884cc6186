/*
 * Builds a disposable server for a test and reads its files back. TestHost makes the directories
 * and the pseudo-terminal, writes the ini file, points the environment at them and only then
 * starts the host. The environment is shared by the whole process, so one TestHost should live at
 * a time.
 */
#include "gateway/task/task_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gateway/messages.h"
#include "gateway/task/gateway_startup.h"
#include "gateway/task/task_runtime.h"
#include "host/host.h"

namespace gateway::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorpex-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

PtyPort::PtyPort(const std::string& dir, const std::string& name) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  // The slave can be opened only after grantpt and unlockpt, so both come before its name is
  // linked.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(ptsname(master_), dir + "/" + name);
}

PtyPort::~PtyPort() {
  if (master_ >= 0) close(master_);
}

TestHost::TestHost(std::string_view extraIni) {
  std::filesystem::create_directories(data());
  std::filesystem::create_directories(dir_ / "lock");
  port_ = std::make_unique<PtyPort>(dir_ / "dev");
  setenv("KIVRA_DEVICE_DIR", (dir_ / "dev").c_str(), 1);
  WriteFile(dir_ / "kivra.ini", "[Kivra]\nDirectory=" + data() + "\n" + std::string(extraIni));
  setenv("KIVRA_INI", (dir_ / "kivra.ini").c_str(), 1);
  setenv("KIVRA_LOCK_DIR", (dir_ / "lock").c_str(), 1);
  if (HostInit(0) != kHostOk) throw std::runtime_error("HostInit failed");
  RegisterGatewayStrings();
  GatewayConnectTransport();
  TaskCurrent() = TaskContext{};
  TaskCurrent().moduleHandle = kGatewayModule;
}

TestHost::~TestHost() {
  // Runs while dir_ and port_ still exist, since members are destroyed after this body.
  HostTerm();
  TaskCurrent() = TaskContext{};
  unsetenv("KIVRA_INI");
  unsetenv("KIVRA_LOCK_DIR");
  unsetenv("KIVRA_DEVICE_DIR");
}

std::vector<std::string> TestHost::LogLines() const {
  // The stamp is 19 characters and two blanks, 21 in all; a shorter line is kept whole.
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(data() + "/kivra.log"));
  std::string line;
  // "YYYY-MM-DD HH:MM:SS  text"
  constexpr size_t kStampWidth = 21;
  while (std::getline(log, line)) lines.push_back(line.size() >= kStampWidth ? line.substr(kStampWidth) : line);
  return lines;
}

}  // namespace gateway::testing
