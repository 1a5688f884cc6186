// Test support of the task core and the configuration: a throw-away server
// installation (its own directory, kivra.ini, data directory and lock
// directory) with the host started and the gateway's messages registered,
// and its log read back line by line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gateway::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Writes a file (creating or replacing it).
void WriteFile(const std::string& path, std::string_view contents);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A pseudo-terminal whose slave is linked as <dir>/<name> (COM1), so that a
// port test of the gateway opens it; the master stays open while this
// object lives.
class PtyPort {
 public:
  PtyPort(const std::string& dir, const std::string& name = "COM1");
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

 private:
  int master_ = -1;
};

// DIR/kivra.ini with Directory=DIR/data and the given extra lines, KIVRA_INI
// and KIVRA_LOCK_DIR pointing into DIR, KIVRA_DEVICE_DIR at DIR/dev with a
// pseudo-terminal as COM1; HostInit and the gateway's strings.
// HostTerm and the environment restored on destruction.
class TestHost {
 public:
  explicit TestHost(std::string_view extraIni = "ServerName=CN=Hub/O=Org\n");
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  const TempDir& dir() const { return dir_; }
  std::string data() const { return dir_ / "data"; }

  // The texts of the log lines written so far (without their time stamps).
  std::vector<std::string> LogLines() const;

 private:
  TempDir dir_;
  std::unique_ptr<PtyPort> port_;
};

}  // namespace gateway::testing
