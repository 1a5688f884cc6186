// Helpers for tests of the layers that read standard input.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace os {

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
