// The UUCP-style lock of a serial port, which the other serial programs of
// a Linux system (terminal programs, fax and UUCP daemons, ...) honour: a
// file LCK..NAME in the lock directory, NAME the base name of the device
// (after symbolic links are followed, so that /dev/COM1 -> ttyUSB0 is
// locked as LCK..ttyUSB0, as every other program that opens ttyUSB0 locks
// it), holding the holder's process id in the HDB format: ten characters,
// right-aligned, and a newline.
//
// A lock whose process has ended is stale and removed; a lock whose content
// is no process id is stale once it is a few seconds old (a younger one may
// be a lock being written). A lock held by a live process (this one
// included) means the port is busy. The lock is removed when its holder
// object goes, on every path.
//
// The lock directory is $KIVRA_UUCP_LOCK_DIR when set (tests give their
// own), else /var/lock. A lock directory that does not exist holds no locks
// (nothing can be honoured there): the port is then used without one.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace os {

inline constexpr char kUucpLockDirVariable[] = "KIVRA_UUCP_LOCK_DIR";

// The lock directory in force.
std::string UucpLockDirectory();

// The lock file of a device: the lock directory, "/LCK..", and the base
// name of the device with its symbolic links followed (the name as given
// when it cannot be followed).
std::string UucpLockPath(std::string_view device);

// The HDB content of a lock of pid: "%10d\n".
std::string UucpLockContent(pid_t pid);

class UucpLock {
 public:
  // Takes the lock of the device. 0 and *out (nullptr when the lock
  // directory does not exist); EBUSY when a live process holds it (its pid
  // in *holder when given; 0 when the lock is too young to tell); any other
  // errno value when the lock file cannot be made or a stale one removed.
  [[nodiscard]] static int Take(std::string_view device, std::unique_ptr<UucpLock>* out,
                                pid_t* holder = nullptr);

  // Removes the lock file when it still holds this process's id.
  ~UucpLock();
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  explicit UucpLock(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace os
