/*
 * Finds existing files whose names may differ in letter case, and opens them. The other functions
 * go through one resolver, which tries the path as written and only then walks it component by
 * component, searching directories where needed. Descriptors are held by a move-only owner that
 * closes them.
 */
#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/os_error.h"
#include "os/path.h"

namespace os {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.release());
  return *this;
}

void UniqueFd::Reset(int fd) {
  // A negative value means nothing is owned, so nothing is closed.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

static bool Exists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
  // missing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The first entry of dir (byte order) whose name equals name ignoring case.
static std::optional<std::string> FindIgnoringCase(const std::string& dir, std::string_view name) {
  // An empty directory name stands for the start of a relative path, hence the current directory.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(d)) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (!EqualsIgnoreCase(candidate, name)) continue;
    // readdir gives entries in no fixed order; keeping the smallest name makes the choice
    // repeatable.
    if (!best || candidate < *best) best = std::string(candidate);
  }
  ::closedir(d);
  return best;
}

std::optional<std::string> ResolveExisting(std::string_view path, uint16_t* error) {
  if (error) *error = 0;
  std::string native = NativePath(path);
  if (native.empty()) {
    if (error) *error = kErrFileNotFound;
    return std::nullopt;
  }
  if (Exists(native)) return native;

  // Walk the components, keeping each one that exists as written and
  // looking up the others ignoring case.
  std::vector<std::string_view> parts;
  // The parts are views into native, which must stay unchanged while they are in use.
  std::string_view rest(native);
  std::string resolved;
  if (!rest.empty() && rest.front() == '/') {
    resolved = "/";
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    // Doubled or trailing slashes give empty parts, which are skipped.
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::string candidate = JoinPath(resolved, parts[i]);
    if (!Exists(candidate)) {
      std::optional<std::string> found;
      if (parts[i] != "." && parts[i] != "..") found = FindIgnoringCase(resolved, parts[i]);
      if (!found) {
        // For "a/b", a missing "b" gives the file error and a missing "a" the path error.
        if (error) *error = last ? kErrFileNotFound : kErrPathNotFound;
        return std::nullopt;
      }
      candidate = JoinPath(resolved, *found);
    }
    // Later components are looked up below the real spelling found so far.
    resolved = std::move(candidate);
  }
  return resolved;
}

uint16_t TestExists(std::string_view path) {
  uint16_t error = 0;
  return ResolveExisting(path, &error) ? 0 : error;
}

bool IsDirectory(std::string_view path) {
  std::optional<std::string> resolved = ResolveExisting(path);
  if (!resolved) return false;
  struct stat st;
  // Unlike the existence test, stat follows links, so a link to a directory counts as one.
  return ::stat(resolved->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenExisting(std::string_view path, int flags, uint16_t* error) {
  uint16_t ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = 0;
  // Creation is refused because this function only opens what the resolver has found.
  if (flags & O_CREAT) {
    *error = kErrInvalidParameter;
    return -1;
  }
  std::optional<std::string> resolved = ResolveExisting(path, error);
  if (!resolved) return -1;
  int fd = ::open(resolved->c_str(), flags | O_CLOEXEC);
  if (fd < 0) *error = TranslateErrno(errno);
  return fd;
}

}  // namespace os
