// The error codes the gateway and the installer report (2 file not found,
// 5 access denied, 183 already exists, ...), and the one translation of
// errno into them.
#pragma once

#include <cstdint>

namespace os {

inline constexpr uint16_t kErrFileNotFound = 2;
inline constexpr uint16_t kErrPathNotFound = 3;
inline constexpr uint16_t kErrTooManyOpenFiles = 4;
inline constexpr uint16_t kErrAccessDenied = 5;
inline constexpr uint16_t kErrInvalidHandle = 6;
inline constexpr uint16_t kErrNotEnoughMemory = 8;
inline constexpr uint16_t kErrInvalidAccess = 12;
inline constexpr uint16_t kErrNotDosDisk = 26;
inline constexpr uint16_t kErrSharingViolation = 32;
inline constexpr uint16_t kErrSharingBufferExceeded = 36;
inline constexpr uint16_t kErrCannotMake = 82;
inline constexpr uint16_t kErrInvalidParameter = 87;
inline constexpr uint16_t kErrSemOwned = 101;
inline constexpr uint16_t kErrDriveLocked = 108;
inline constexpr uint16_t kErrOpenFailed = 110;
inline constexpr uint16_t kErrDiskFull = 112;
inline constexpr uint16_t kErrAlreadyExists = 183;

// Translates an errno value into its error code. 0 gives 0; a value
// with no closer counterpart gives kErrOpenFailed.
uint16_t TranslateErrno(int error);

}  // namespace os
