// The Kivra data directory: the value of the host's ini variable
// "Directory", where the gateway finds its modem command file and keeps
// its scan journal.
#pragma once

#include <optional>
#include <string>

namespace gateway {

// The data directory; nothing when the variable is missing or empty.
std::optional<std::string> GatewayDataDirectory();

}  // namespace gateway
