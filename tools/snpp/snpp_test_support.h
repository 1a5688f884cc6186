// End-to-end test support for the SNPP server: the built snpp run against
// the server installation in force (KIVRA_INI), its port learnt from its
// start line, raw connections to it, and Debian's Net::SNPP as a client.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "os/files.h"

namespace snpp::testing {

class SnppProcess {
 public:
  // Starts snpp in `work_dir` (its output into `output_file`) and waits
  // until it listens; throws when it does not start.
  SnppProcess(const std::string& work_dir, const std::string& output_file);
  ~SnppProcess();  // kills the process when it still runs
  SnppProcess(const SnppProcess&) = delete;
  SnppProcess& operator=(const SnppProcess&) = delete;

  const std::string& port() const { return port_; }
  // SIGTERM, then waits; gives the exit status (-1 when it did not end
  // within 10 seconds) and the seconds the stop took.
  int Stop(double* seconds = nullptr);

 private:
  pid_t pid_ = -1;
  std::string port_;
};

// The port of the first "SNPP: SNPP server ... listening on ADDRESS:PORT"
// line of the text; empty when there is none.
std::string ListeningPort(const std::string& log);

// A connection to the server on 127.0.0.1, with a receive time-out.
os::UniqueFd Connect(const std::string& port);
// Sends the text whole.
void SendAll(int fd, const std::string& text);
// The next reply line without its line end; "EOF" when the server closed
// the connection, "TIMEOUT" when nothing came within the time-out.
std::string ReadReply(int fd);
// The reply codes (first three characters) of the next `count` replies,
// joined by " "; an "EOF" or "TIMEOUT" ends them.
std::string ReadCodes(int fd, int count);

// The whole content of a file ("" when it cannot be read).
std::string ReadFileText(const std::string& path);

// Runs snpp_client.pl (Net::SNPP) against the port with the steps; gives
// its output lines.
std::vector<std::string> NetSnpp(const std::string& port, const std::vector<std::string>& steps);

}  // namespace snpp::testing
