// Test support: pagesim started as a process, its "ready" line awaited, and
// stopped with SIGTERM, with what it wrote on standard error.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pagesim_test {

class PagesimProcess {
 public:
  // Starts KIVRA_BIN_DIR/pagesim with the arguments and waits up to 10 s
  // for its first line; ready() tells whether it was "ready ...".
  explicit PagesimProcess(const std::vector<std::string>& args);
  // Stops it if it still runs.
  ~PagesimProcess();
  PagesimProcess(const PagesimProcess&) = delete;
  PagesimProcess& operator=(const PagesimProcess&) = delete;

  bool ready() const { return where_.has_value(); }
  // What follows "ready ": the link of the terminal, or HOST:PORT.
  const std::string& where() const { return *where_; }
  // The port of "ready HOST:PORT".
  int port() const;

  // SIGTERM, then the exit status (-1 when it did not exit normally).
  int Stop();
  // Standard error, complete once Stop has returned.
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int errFd_ = -1;
  std::optional<std::string> where_;
  std::string err_;
};

// Runs pagesim with the arguments to its end: exit status, standard output
// and standard error.
struct PagesimRun {
  int status = -1;
  std::string out, err;
};
PagesimRun RunPagesim(const std::vector<std::string>& args);

// A scratch directory under base (default $TMPDIR, else /tmp), removed
// with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& base = "");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace pagesim_test
