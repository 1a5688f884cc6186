#include "os/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/os_error.h"
#include "os/path.h"

namespace os {

static std::string LockDirectory() {
  const char* dir = std::getenv("KIVRA_LOCK_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  if (::access("/run/lock", W_OK) == 0) return "/run/lock";
  return "/tmp";
}

std::string LockFilePath(std::string_view name) {
  std::string file(name);
  for (char& c : file) {
    if (c == '\\' || c == '/') c = '_';
  }
  return JoinPath(LockDirectory(), file);
}

uint16_t NamedLock::Acquire(std::string_view name, std::unique_ptr<NamedLock>* out) {
  out->reset();
  std::string path = LockFilePath(name);
  // O_NOFOLLOW: a link planted in a shared lock directory must not make us
  // create or lock some other file.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return TranslateErrno(errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error == EWOULDBLOCK) return kErrAlreadyExists;
    return TranslateErrno(error);
  }
  out->reset(new NamedLock(std::move(path), std::move(fd)));
  return 0;
}

}  // namespace os
