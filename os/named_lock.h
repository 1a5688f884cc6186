// The locks that keep a second copy of a server program from working on the
// same things (the gateway's single-instance lock, the router's and the
// server's locks): an exclusive flock on a lock file.
//
// A lock file lives in a directory that only the server's user can write:
// anyone who may make files there could make and lock the file first and so
// keep the program down. So a directory is refused when its group or others
// may write in it, and a lock file is refused when another user owns it
// (root's files and directories are accepted, and root accepts any owner).
// Lock files are opened without following a symbolic link and are 0600 (a
// file that others could open, if only for reading, could be locked by
// them); one that root makes in another user's directory is given to that
// user.
//
// The lock directory of a named lock is $KIVRA_LOCK_DIR when set; else
// /run/kivra (made when missing and this user may make it; used when it
// belongs to this user), so that one lock holds for the whole computer;
// else $XDG_RUNTIME_DIR/kivra (made when missing), for this user on this
// computer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/files.h"

namespace os {

// The lock directory in force: 0 and *dir; kErrAccessDenied when
// $KIVRA_LOCK_DIR (or a default directory of this user) is refused, its
// code when $KIVRA_LOCK_DIR cannot be opened, kErrPathNotFound when no
// default directory can be used.
[[nodiscard]] uint16_t FindLockDirectory(std::string* dir);

// The first usable of the given directories, each made (0750) when it is
// missing and its parent lets this user make it; one that belongs to another
// user, or cannot be made or opened, is passed over. FindLockDirectory's
// choice among its defaults; tests give their own.
[[nodiscard]] uint16_t ChooseLockDirectory(const std::vector<std::string>& candidates,
                                           std::string* dir);

// The lock file that stands for a lock name: the name with each "\" and "/"
// turned into "_", in the lock directory; "" when there is none.
std::string LockFilePath(std::string_view name);

class NamedLock {
 public:
  // Takes the named lock in the lock directory and, when `data_lock` is not
  // empty, the lock file at that path too (a file in the data directory the
  // program works on, so that two programs that see different lock
  // directories still exclude each other there). When no lock directory can
  // be used (none set and no default usable), a given data lock is taken
  // alone. 0 and *out on success; 183 when another process holds either
  // lock; kErrAccessDenied for a refused lock file or directory; any other
  // failure as its error code (os_error.h). Nothing is held after a failure.
  [[nodiscard]] static uint16_t Acquire(std::string_view name, std::unique_ptr<NamedLock>* out,
                                        std::string_view data_lock = {});

  // Takes the lock file at `path` alone (its directory and the file checked
  // as above). Results as for Acquire.
  [[nodiscard]] static uint16_t AcquireFile(std::string_view path, std::unique_ptr<NamedLock>* out);

  // Releases the locks (the lock files stay, as unheld locks).
  ~NamedLock() = default;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // The first lock file taken.
  const std::string& path() const { return path_; }
  // The descriptor that holds the first lock. A child process that
  // inherits it holds the lock with this process until both have ended.
  int fd() const { return fds_.front().get(); }

 private:
  NamedLock(std::string path, std::vector<UniqueFd> fds)
      : path_(std::move(path)), fds_(std::move(fds)) {}
  std::string path_;
  std::vector<UniqueFd> fds_;
};

}  // namespace os
