#include "os/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>

#include "os/files.h"

namespace os {
namespace {

constexpr char kDefaultLockDirectory[] = "/var/lock";
// A lock file without a process id younger than this may be one that its
// maker has not written yet.
constexpr time_t kYoungLockSeconds = 5;
// Takes of a lock that keeps coming back stale before giving up as busy.
constexpr int kTakeAttempts = 5;

// The locks this process holds: a lock file with this process's id is busy
// when this process holds it, and stale (left by an earlier process that
// had the same id) when it does not.
struct HeldLocks {
  std::mutex mutex;
  std::set<std::string> paths;
};

HeldLocks& Held() {
  static HeldLocks held;
  return held;
}

bool HeldHere(const std::string& path) {
  std::lock_guard<std::mutex> guard(Held().mutex);
  return Held().paths.count(path) != 0;
}

bool ProcessLives(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The process id in a lock file: > 0; 0 when the content is no process id;
// -1 when the file cannot be read (it went away). *young tells whether the
// file was changed within the last few seconds.
pid_t ReadHolder(const std::string& path, bool* young) {
  *young = false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid()) {
    if (errno == ENOENT) return -1;
    // Not a file that can be read (a link, a pipe, ...): no process id.
    if (::lstat(path.c_str(), &st) != 0) return -1;
    *young = std::time(nullptr) - st.st_mtime < kYoungLockSeconds;
    return 0;
  }
  if (::fstat(fd.get(), &st) == 0) *young = std::time(nullptr) - st.st_mtime < kYoungLockSeconds;
  char text[32];
  ssize_t n = S_ISREG(st.st_mode) ? ::read(fd.get(), text, sizeof text - 1) : -1;
  if (n <= 0) return 0;
  text[n] = '\0';
  char* end = nullptr;
  errno = 0;
  long pid = std::strtol(text, &end, 10);
  if (end == text || errno != 0 || pid <= 0 || pid > INT_MAX) return 0;
  while (*end == ' ' || *end == '\n' || *end == '\r') ++end;
  if (*end != '\0') return 0;
  return static_cast<pid_t>(pid);
}

// Writes the lock content into a new file beside the lock and gives its
// path, so that the lock appears whole under its name (by a link) or not
// at all: another program must never see it empty.
int WriteCandidate(const std::string& dir, std::string* candidate) {
  std::string pattern = dir + "/LTMP.XXXXXX";
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return errno;
  const std::string content = UucpLockContent(::getpid());
  // Other programs read the lock to find its holder.
  if (::fchmod(fd.get(), 0644) != 0 ||
      ::write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    int error = errno != 0 ? errno : EIO;
    ::unlink(pattern.c_str());
    return error;
  }
  *candidate = pattern;
  return 0;
}

}  // namespace

std::string UucpLockDirectory() {
  const char* dir = std::getenv(kUucpLockDirVariable);
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string(kDefaultLockDirectory);
}

std::string UucpLockPath(std::string_view device) {
  std::string path(device);
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return UucpLockDirectory() + "/LCK.." + name;
}

std::string UucpLockContent(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

int UucpLock::Take(std::string_view device, std::unique_ptr<UucpLock>* out, pid_t* holder) {
  out->reset();
  if (holder != nullptr) *holder = 0;
  const std::string dir = UucpLockDirectory();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  const std::string path = UucpLockPath(device);
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    std::string candidate;
    if (int error = WriteCandidate(dir, &candidate); error != 0) return error;
    int linked = ::link(candidate.c_str(), path.c_str());
    int error = linked == 0 ? 0 : errno;
    ::unlink(candidate.c_str());
    if (linked == 0) {
      std::lock_guard<std::mutex> guard(Held().mutex);
      Held().paths.insert(path);
      out->reset(new UucpLock(path));
      return 0;
    }
    if (error != EEXIST) return error;
    bool young = false;
    pid_t pid = ReadHolder(path, &young);
    if (pid < 0) continue;  // gone meanwhile: try again
    bool busy = pid > 0 ? ProcessLives(pid) && (pid != ::getpid() || HeldHere(path)) : young;
    if (busy) {
      if (holder != nullptr) *holder = pid;
      return EBUSY;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  }
  return EBUSY;
}

UucpLock::~UucpLock() {
  {
    std::lock_guard<std::mutex> guard(Held().mutex);
    Held().paths.erase(path_);
  }
  bool young = false;
  // Someone may have taken the lock away as stale and made it theirs.
  if (ReadHolder(path_, &young) == ::getpid()) ::unlink(path_.c_str());
}

}  // namespace os
