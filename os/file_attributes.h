// Attributes of an existing file that a copy carries over: its time stamps
// and its permission bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace os {

// Sets the access and modification times of the file at path (found
// ignoring case) to `seconds` since 1970. False when that fails.
bool SetFileTimes(std::string_view path, uint32_t seconds);

// The permission bits (rwx for owner, group and others) of the file at
// path (found ignoring case); nothing when it cannot be read.
std::optional<uint32_t> FilePermissions(std::string_view path);

// Sets the permission bits of the file at path. False when that fails.
bool SetFilePermissions(std::string_view path, uint32_t bits);

}  // namespace os
