#include "os/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/os_error.h"
#include "os/own_files.h"
#include "os/path.h"

namespace os {
namespace {

constexpr const char* kSystemLockDirectory = "/run/kivra";
constexpr const char* kRuntimeSubdirectory = "kivra";

// A file or directory of this user (or of root, which could make any file).
bool OwnedByUs(const struct stat& st) {
  const uid_t me = ::geteuid();
  return me == 0 || st.st_uid == me || st.st_uid == 0;
}

// Lock files are for the server's user alone: anyone who can open one, if
// only for reading, can hold its lock.
constexpr unsigned kLockFileMode = 0600;

// Opens a directory for lock files and checks it: 0, *fd and *st, or the
// code.
uint16_t OpenLockDirectory(const std::string& path, UniqueFd* fd, struct stat* st) {
  fd->Reset(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd->valid()) return TranslateErrno(errno);
  if (::fstat(fd->get(), st) != 0) return TranslateErrno(errno);
  if (!OwnedByUs(*st) || (st->st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fd->Reset();
    return kErrAccessDenied;
  }
  return 0;
}

// Opens (or makes) the lock file `file` in the checked directory `dir` and
// locks it: 0 and *out, or the code.
uint16_t LockIn(int dir_fd, const struct stat& dir, const std::string& file, UniqueFd* out) {
  uint16_t error = 0;
  bool created = false;
  UniqueFd fd = OpenOwnFile(dir_fd, file, O_RDONLY, kLockFileMode, &error, &created);
  if (!fd.valid()) return error;
  // Root working in another user's directory (a server's data directory,
  // say) leaves the lock file to that user, who could not open it else.
  if (created && ::geteuid() == 0 && dir.st_uid != 0 &&
      ::fchown(fd.get(), dir.st_uid, dir.st_gid) != 0) {
    return TranslateErrno(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return TranslateErrno(errno);
  if (!S_ISREG(st.st_mode) || !OwnedByUs(st)) return kErrAccessDenied;
  // One that others may open is made private again, or refused when that
  // cannot be done.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), kLockFileMode) != 0) return kErrAccessDenied;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? kErrAlreadyExists : TranslateErrno(errno);
  }
  *out = std::move(fd);
  return 0;
}

// The name of a lock's file in the lock directory.
std::string LockFileName(std::string_view name) {
  std::string file(name);
  for (char& c : file) {
    if (c == '\\' || c == '/') c = '_';
  }
  return file;
}

uint16_t LockPath(const std::string& path, UniqueFd* out) {
  UniqueFd dir;
  struct stat st {};
  uint16_t error = OpenLockDirectory(std::string(DirName(path)), &dir, &st);
  if (error != 0) return error;
  return LockIn(dir.get(), st, std::string(BaseName(path)), out);
}

}  // namespace

uint16_t ChooseLockDirectory(const std::vector<std::string>& candidates, std::string* dir) {
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || MakeOwnDirectory(candidate) != 0) continue;
    UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !OwnedByUs(st)) continue;
    // One of ours that others may write in is not passed over: a program
    // that went on to the next would not exclude one that uses this one.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return kErrAccessDenied;
    *dir = candidate;
    return 0;
  }
  return kErrPathNotFound;
}

uint16_t FindLockDirectory(std::string* dir) {
  const char* set = std::getenv("KIVRA_LOCK_DIR");
  if (set != nullptr && *set != '\0') {
    UniqueFd fd;
    struct stat st {};
    if (uint16_t error = OpenLockDirectory(set, &fd, &st); error != 0) return error;
    *dir = set;
    return 0;
  }
  std::vector<std::string> candidates{kSystemLockDirectory};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    candidates.push_back(JoinPath(runtime, kRuntimeSubdirectory));
  }
  return ChooseLockDirectory(candidates, dir);
}

std::string LockFilePath(std::string_view name) {
  std::string dir;
  if (FindLockDirectory(&dir) != 0) return {};
  return JoinPath(dir, LockFileName(name));
}

uint16_t NamedLock::Acquire(std::string_view name, std::unique_ptr<NamedLock>* out,
                            std::string_view data_lock) {
  out->reset();
  std::vector<UniqueFd> fds;
  std::string first;
  std::string dir;
  uint16_t error = FindLockDirectory(&dir);
  if (error == kErrPathNotFound && !data_lock.empty()) {
    error = 0;  // the data directory's lock stands alone
  } else if (error == 0) {
    first = JoinPath(dir, LockFileName(name));
    UniqueFd fd;
    error = LockPath(first, &fd);
    if (error == 0) fds.push_back(std::move(fd));
  }
  if (error != 0) return error;
  if (!data_lock.empty()) {
    UniqueFd fd;
    if ((error = LockPath(std::string(data_lock), &fd)) != 0) return error;
    fds.push_back(std::move(fd));
    if (first.empty()) first = data_lock;
  }
  out->reset(new NamedLock(std::move(first), std::move(fds)));
  return 0;
}

uint16_t NamedLock::AcquireFile(std::string_view path, std::unique_ptr<NamedLock>* out) {
  out->reset();
  UniqueFd fd;
  if (uint16_t error = LockPath(std::string(path), &fd); error != 0) return error;
  std::vector<UniqueFd> fds;
  fds.push_back(std::move(fd));
  out->reset(new NamedLock(std::string(path), std::move(fds)));
  return 0;
}

}  // namespace os
