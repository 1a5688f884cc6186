// The Kivra data directory, the value of the ini variable "Directory". The
// gateway reads it through the host (HostGetIniString); the source is a
// replaceable function so that the transport can be used and tested
// before and apart from the host.
#pragma once

#include <optional>
#include <string>

namespace gateway {

// Gives the value of "Directory", or nothing when it is not set.
using DataDirectorySource = std::optional<std::string> (*)();

// The data directory from the source in force; nothing when no source is
// in force or the variable is missing.
std::optional<std::string> DataDirectory();

// Puts a source in force (nullptr: none).
void SetDataDirectorySource(DataDirectorySource source);

}  // namespace gateway
