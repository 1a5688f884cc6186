// Opening and testing existing files. The gateway's files are named in mixed
// cases, as on a file system that ignores letter case ("PageLog.KVT" when
// installed, "PageLog.Kvt" when opened). So whenever an existing file is
// looked up and no entry has the exact name, the entry of that directory
// whose name matches ignoring ASCII case is used: the exact name wins, and
// among several case-blind matches the first in byte order. New files are
// always created with the name as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace os {

// Owns a file descriptor; closes it on destruction. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Finds an existing entry (file, directory or anything else), resolving
// each component that does not exist under its exact name case-blind.
// Either separator may be used. On success gives the path as it exists;
// on failure nothing, and *error (when given) is 2 when only the last
// component is missing, 3 when a directory on the way is missing.
std::optional<std::string> ResolveExisting(std::string_view path, uint16_t* error = nullptr);

// 0 when the path names an existing entry (case-blind as above), else 2 or 3.
uint16_t TestExists(std::string_view path);

// True when the path names an existing directory (case-blind).
bool IsDirectory(std::string_view path);

// Opens an existing file with open(2) flags (O_CREAT is not allowed here;
// O_CLOEXEC is always added). Gives the descriptor, or -1 with the error
// code (os_error.h) in *error.
int OpenExisting(std::string_view path, int flags, uint16_t* error);

}  // namespace os
