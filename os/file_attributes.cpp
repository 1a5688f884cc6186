/*
 * Reads and sets the times and permission bits of existing files. Each call first resolves the
 * path to its real spelling and fails if there is none.
 */
#include "os/file_attributes.h"

#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "os/files.h"

namespace os {

bool SetFileTimes(std::string_view path, uint32_t seconds) {
  std::optional<std::string> found = ResolveExisting(path);
  if (!found) return false;
  struct utimbuf times{};
  times.actime = static_cast<time_t>(seconds);
  times.modtime = static_cast<time_t>(seconds);
  return ::utime(found->c_str(), &times) == 0;
}

std::optional<uint32_t> FilePermissions(std::string_view path) {
  std::optional<std::string> found = ResolveExisting(path);
  if (!found) return std::nullopt;
  struct stat st{};
  if (::stat(found->c_str(), &st) != 0) return std::nullopt;
  // Masking drops the file type and special bits: 0100644 becomes 0644.
  return static_cast<uint32_t>(st.st_mode & 0777);
}

bool SetFilePermissions(std::string_view path, uint32_t bits) {
  std::optional<std::string> found = ResolveExisting(path);
  if (!found) return false;
  // The mask also means that set-user-ID, set-group-ID and sticky bits are never requested.
  return ::chmod(found->c_str(), static_cast<mode_t>(bits & 0777)) == 0;
}

}  // namespace os
