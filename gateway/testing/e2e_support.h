// End-to-end test support: a server made by `kivra setup` in a directory of
// its own, with the kit's address book design and modem command file, and
// the built vorpex run against it as a child process.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "os/test_support.h"

namespace gateway::testing {

struct ToolResult {
  int exitStatus = -1;
  std::string output;  // standard output, trailing line break removed
};

// Runs a program with the environment of this process; gives its exit
// status and what it wrote to standard output.
ToolResult RunTool(const std::vector<std::string>& argv);

// The built vorpex.
std::string VorpexProgram();

// Runs the built kivra with args; its output, or throws when it fails.
std::string RunKivra(const std::vector<std::string>& args);

// A server of the tests' own in dir: `kivra setup` in dir/srv with the
// server name (and the build number when not 0), dir/lock for its locks
// and the port's, dir/dev for its devices (which the caller makes), all
// made known through the environment; the kit's person form in the
// address book and its modem command file and page log template in the
// data directory. ForgetScratchServer takes the variables out again.
void SetUpScratchServer(const std::string& dir, const std::string& serverName, int build = 0);
void ForgetScratchServer();

// A running vorpex. Its standard output goes to a file.
class GatewayProcess {
 public:
  GatewayProcess(const std::string& workDir, const std::string& outputFile);
  ~GatewayProcess();  // kills the process when it still runs
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // Waits up to `seconds` for the process to end by itself; gives its exit
  // status, or -1 when it still runs.
  int WaitForExit(double seconds);
  // Asks it to stop as the server does (SIGTERM) and waits for the end.
  int Stop();
  bool Running();
  // Processor time the ended process used, in seconds.
  double cpuSeconds() const { return cpu_; }

 private:
  pid_t pid_ = -1;
  double cpu_ = 0;
};

class KivraServer {
 public:
  // `kivra setup` with the server name and, when not 0, the build number.
  explicit KivraServer(const std::string& serverName = "CN=Hub/O=Org", int build = 0);
  ~KivraServer();

  std::string data() const { return dir_ / "srv/data"; }

  // `kivra` on the address book; the output of a successful run.
  std::string Kivra(const std::vector<std::string>& args);

  // A gateway document for `server` (polling every `poll` seconds) and a
  // service document under it; give their DocumentIds.
  std::string AddGateway(const std::string& server, int poll = 60);
  std::string AddService(const std::string& gateway, const std::string& domain);

  // Runs vorpex with arguments (--check, say) and waits for it.
  ToolResult Vorpex(const std::vector<std::string>& args);

  // Starts vorpex in the data directory; the lines it logs are those of
  // the server log from now on.
  std::unique_ptr<GatewayProcess> StartGateway();
  // The log lines (without time stamps) since the first StartGateway.
  std::vector<std::string> GatewayLines() const;
  // Waits up to `seconds` until a line equal to `line` was logged.
  bool WaitForLine(const std::string& line, double seconds = 30) const;

 private:
  os::TempDir dir_{"vorpex-test"};
  os::PseudoTerminal port_;
  size_t logStart_ = std::string::npos;
};

}  // namespace gateway::testing
