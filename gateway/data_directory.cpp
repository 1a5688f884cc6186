/*
 * Reads the ini variable into a 256-byte buffer and builds the string from the returned length,
 * not by looking for a terminator.
 */
#include "gateway/data_directory.h"

#include <array>

#include "host/host.h"

namespace gateway {

std::optional<std::string> GatewayDataDirectory() {
  std::array<char, 256> directory{};
  uint16_t length = HostGetIniString("Directory", directory.data(), directory.size());
  if (length == 0) return std::nullopt;
  return std::string(directory.data(), length);
}

}  // namespace gateway
