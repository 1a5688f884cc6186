#include "os/move_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/os_error.h"

namespace os {

uint16_t MoveNoReplace(std::string_view from, std::string_view to) {
  const std::string f(from), t(to);
  if (syscall(SYS_renameat2, AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno == EEXIST) return kErrAlreadyExists;
  if (errno != EINVAL && errno != ENOSYS) return TranslateErrno(errno);
  // A file system without the flag: a hard link refuses an existing name
  // just as well.
  if (link(f.c_str(), t.c_str()) != 0) return errno == EEXIST ? kErrAlreadyExists : TranslateErrno(errno);
  unlink(f.c_str());
  return 0;
}

}  // namespace os
