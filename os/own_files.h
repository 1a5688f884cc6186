// Files and directories a server program makes for itself: created with an
// exact mode whatever the umask (files 0640, directories 0750: the server's
// user reads and writes, its group reads, no one else), and never reached
// through a symbolic link at the final name.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string_view>

#include "os/files.h"

namespace os {

inline constexpr unsigned kOwnFileMode = 0640;
inline constexpr unsigned kOwnDirectoryMode = 0750;

// Opens the file `name` (relative to the directory `dir_fd`, or to the
// current directory with AT_FDCWD; an absolute name ignores dir_fd) with
// the access flags in `flags` (O_WRONLY, O_APPEND, ...; O_CREAT and O_EXCL
// are ignored), creating it with exactly `mode` when it is missing. A
// symbolic link at the name is refused and left alone. Gives the
// descriptor (close-on-exec), or an invalid one with the error code
// (os_error.h) in *error; *created (when given) tells whether the file was made now.
UniqueFd OpenOwnFile(int dir_fd, std::string_view name, int flags, unsigned mode,
                     uint16_t* error, bool* created = nullptr);

// Makes the directory with exactly `mode` when it is missing (its parent
// must exist). 0 when `path` is a directory afterwards; kErrAccessDenied
// when a symbolic link or another kind of file has the name; else the old
// system's code of the failure.
[[nodiscard]] uint16_t MakeOwnDirectory(std::string_view path, unsigned mode = kOwnDirectoryMode);

}  // namespace os
