/*
 * Wraps the POSIX calls for the current directory and for creating, opening, reading and removing
 * files. Paths go through NativePath first, and the two openers return a UniqueFd and store a
 * translated errno, or 0, unless error is null.
 */
#include "os/scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/os_error.h"
#include "os/path.h"

namespace os {

std::optional<std::string> CurrentDirectory() {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // The buffer doubles from 256 bytes while getcwd reports ERANGE; 2 MiB is the last size tried.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

UniqueFd CreateNewFile(std::string_view path, unsigned mode, uint16_t* error) {
  std::string native = NativePath(path);
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (error) *error = fd < 0 ? TranslateErrno(errno) : 0;
  return UniqueFd(fd);
}

UniqueFd OpenForReading(std::string_view path, uint16_t* error) {
  std::string native = NativePath(path);
  int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (error) *error = fd < 0 ? TranslateErrno(errno) : 0;
  return UniqueFd(fd);
}

long ReadSome(int fd, std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool RemoveFile(std::string_view path) {
  std::string native = NativePath(path);
  // A name that was already missing counts as removed, so a second call succeeds too.
  return ::unlink(native.c_str()) == 0 || errno == ENOENT;
}

}  // namespace os
