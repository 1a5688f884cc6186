// Test support shared by the tests of every layer: scratch directories,
// whole-file reads and writes, a pseudo-terminal that stands for a serial
// port, and a pipe as standard input. Library os_test_support, which only
// tests link (the fakes of the os seams are in it too: fake_clock.h,
// fake_console.h, fake_serial.h, fake_speaker.h).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace os {

// A fresh directory under the system's temporary directory, removed with
// everything in it on destruction. Throws std::runtime_error when no
// directory can be made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kivra-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of an entry of the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes a file, creating or replacing it.
void WriteFile(const std::string& path, std::string_view contents);

// A pseudo-terminal: this object keeps its master end open while it lives;
// the slave end is the device that a serial port opens. Throws
// std::runtime_error when the system gives none.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // Links the slave as dir/name (dir is created when missing), as a device
  // directory ($KIVRA_DEVICE_DIR) holds a port such as COM1.
  void LinkAs(const std::string& dir, const std::string& name = "COM1") const;

  // What the far end has written to the master end, read until nothing
  // more comes for waitMs milliseconds.
  std::string ReadMaster(int waitMs = 200) const;

 private:
  int master_ = -1;
  std::string slavePath_;
};

// Standard input (descriptor 0) is a pipe for the lifetime of this object;
// the test writes into it and may close the writing end to stand for the
// end of input. Works also when the process has no standard input at all.
class PipedStdin {
 public:
  PipedStdin() {
    if (::fcntl(0, F_GETFD) == -1) {
      // No standard input: hold descriptor 0 so that the pipe cannot take it.
      placeholder_ = ::open("/dev/null", O_RDONLY) == 0;
    }
    saved_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    writer_ = fds[1];
  }
  ~PipedStdin() {
    CloseWriter();
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    }
    if (placeholder_) ::close(0);
  }
  PipedStdin(const PipedStdin&) = delete;
  PipedStdin& operator=(const PipedStdin&) = delete;

  // Writes bytes for the reader; false when they could not all be written.
  bool Write(const std::string& bytes) {
    return writer_ >= 0 && ::write(writer_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void CloseWriter() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  int saved_ = -1;
  int writer_ = -1;
  bool placeholder_ = false;
};

}  // namespace os
