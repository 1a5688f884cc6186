#include "os/own_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/os_error.h"
#include "os/path.h"

namespace os {

UniqueFd OpenOwnFile(int dir_fd, std::string_view name, int flags, unsigned mode,
                     uint16_t* error, bool* created) {
  const std::string native = NativePath(name);
  const int access = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_CLOEXEC;
  if (created != nullptr) *created = false;
  // Open the existing file first so that its mode stays as the
  // administrator left it; only a file made now gets `mode`. The loop
  // covers a file that appears or goes between the two opens.
  int failure = EEXIST;
  for (int attempt = 0; attempt < 4 && failure == EEXIST; ++attempt) {
    UniqueFd fd(::openat(dir_fd, native.c_str(), access));
    if (fd.valid()) {
      if (error != nullptr) *error = 0;
      return fd;
    }
    if (errno != ENOENT) {
      failure = errno;
      break;
    }
    fd.Reset(::openat(dir_fd, native.c_str(), access | O_CREAT | O_EXCL,
                      static_cast<mode_t>(mode)));
    if (fd.valid()) {
      // The umask may have taken bits away.
      if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) {
        failure = errno;
        ::unlinkat(dir_fd, native.c_str(), 0);
        break;
      }
      if (error != nullptr) *error = 0;
      if (created != nullptr) *created = true;
      return fd;
    }
    failure = errno;
  }
  if (error != nullptr) *error = TranslateErrno(failure);
  return UniqueFd();
}

uint16_t MakeOwnDirectory(std::string_view path, unsigned mode) {
  const std::string native = NativePath(path);
  if (::mkdir(native.c_str(), static_cast<mode_t>(mode)) == 0) {
    UniqueFd dir(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid() || ::fchmod(dir.get(), static_cast<mode_t>(mode)) != 0) {
      return TranslateErrno(errno);
    }
    return 0;
  }
  if (errno != EEXIST) return TranslateErrno(errno);
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return TranslateErrno(errno);
  return S_ISDIR(st.st_mode) ? 0 : kErrAccessDenied;
}

}  // namespace os
