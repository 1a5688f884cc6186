/*
 * Maps errno values to the fixed error codes through one switch, in which several errno values may
 * share a code.
 */
#include "os/os_error.h"

#include <cerrno>

namespace os {

uint16_t TranslateErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrAccessDenied;
    case EBADF:
      return kErrInvalidHandle;
    case ENOMEM:
      return kErrNotEnoughMemory;
    case EOPNOTSUPP:
      return kErrInvalidAccess;
    case ENODEV:
    case EMEDIUMTYPE:
      // No file system that can be read here.
      return kErrNotDosDisk;
    // On Linux EAGAIN has the same value as EWOULDBLOCK, so it lands here too, and a separate case
    // for it would not compile.
    case EWOULDBLOCK:
    case ETXTBSY:
      // Another process holds the file (a lock or a running program).
      return kErrSharingViolation;
    case ENOLCK:
      return kErrSharingBufferExceeded;
    case EMLINK:
      return kErrCannotMake;
    case EINVAL:
    case EFAULT:
      return kErrInvalidParameter;
    case EBUSY:
      return kErrDriveLocked;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EEXIST:
      return kErrAlreadyExists;
    // EIO, for example, ends here as 110. The result is nonzero, so an unlisted failure cannot be
    // mistaken for success.
    default:
      return kErrOpenFailed;
  }
}

}  // namespace os
