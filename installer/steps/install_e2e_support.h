// End-to-end support for install: a server made by `kivra setup` in a
// temporary directory, and the built programs run against it as a user
// would run them from a shell.
#pragma once

#include <string>
#include <vector>

namespace installer::testing {

struct ProgramRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A shell word for text (single-quoted).
std::string Quote(const std::string& text);

// Runs a shell command line with `input` on standard input.
ProgramRun RunShell(const std::string& command, const std::string& input = "");

class SetupServer {
 public:
  SetupServer();  // `kivra setup DIR/srv`
  ~SetupServer();
  SetupServer(const SetupServer&) = delete;
  SetupServer& operator=(const SetupServer&) = delete;

  const std::string& dir() const { return dir_; }
  std::string srv() const { return dir_ + "/srv"; }
  std::string data() const { return dir_ + "/srv/data"; }

  // Runs the kit's install.exe from the kit directory with PATH holding
  // the server's directory (and nothing that names an ini file).
  ProgramRun Install(const std::string& answers) const;
  // Runs the built kivra with the server's ini file; the command must
  // succeed, its standard output is given.
  std::string Kivra(const std::vector<std::string>& args) const;

 private:
  std::string dir_;
};

// The lines of text (split at line feeds).
std::vector<std::string> Lines(const std::string& text);

// The file's modification time in seconds (-1 when it is missing).
long ModTime(const std::string& path);


// A pseudo-terminal standing in for the modem port `name` of the device
// directory `dir` (a link to its terminal side).
class FakeModemPort {
 public:
  FakeModemPort(const std::string& dir, const std::string& name);
  ~FakeModemPort();
  FakeModemPort(const FakeModemPort&) = delete;
  FakeModemPort& operator=(const FakeModemPort&) = delete;

 private:
  int master_ = -1;
};

// A program started in the background with its output in a file.
class Background {
 public:
  Background(const std::string& program, const std::string& outputFile);
  ~Background();  // kills the program when it still runs
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // Sends SIGTERM and waits up to `seconds` for the end; the exit status,
  // or -1 when it did not end by exiting.
  int Stop(double seconds);

 private:
  int pid_ = -1;
};

// Waits up to `seconds` until the file holds `text`.
bool WaitForText(const std::string& path, const std::string& text, double seconds);

}  // namespace installer::testing
