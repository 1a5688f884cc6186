// The named system-wide lock that keeps a second gateway from running: an
// exclusive flock on a lock file named after the lock, with each "\" turned
// into "_", in $KIVRA_LOCK_DIR when set, else /run/lock when writable, else
// /tmp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "os/files.h"

namespace os {

// The lock file that stands for a lock name.
std::string LockFilePath(std::string_view name);

class NamedLock {
 public:
  // Takes the lock. 0 and *out set on success; 183 when another process
  // holds it; any other failure as its error code (os_error.h).
  [[nodiscard]] static uint16_t Acquire(std::string_view name, std::unique_ptr<NamedLock>* out);

  // Releases the lock (the lock file stays, as an unheld lock).
  ~NamedLock() = default;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  NamedLock(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;
  UniqueFd fd_;
};

}  // namespace os
