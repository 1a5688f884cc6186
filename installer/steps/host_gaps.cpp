// Stand-ins for four host operations that the host library does not
// provide yet (the ini variables, the server's name and the lookup of a
// design element). They are weak definitions built on the host's own
// internals, so that the host's definitions take their place as soon as
// the library has them; this file goes once it does.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/ini.h"

namespace {

uint16_t CopyOut(const std::string& value, char* buffer, uint16_t size) {
  if (buffer == nullptr || size == 0) return 0;
  size_t n = std::min<size_t>(value.size(), size - 1u);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<uint16_t>(n);
}

}  // namespace

__attribute__((weak)) uint16_t HostGetIniString(std::string_view name, char* buffer,
                                                uint16_t size) {
  std::optional<std::string> value = host::IniValue(name);
  return CopyOut(value.value_or(std::string()), buffer, size);
}

__attribute__((weak)) HostStatus HostSetIniString(std::string_view name, std::string_view value) {
  if (name.find_first_of("\r\n=") != std::string_view::npos ||
      value.find_first_of("\r\n") != std::string_view::npos) {
    return kHostErrBadArgument;
  }
  std::string path = host::FindIniFile();
  if (path.empty()) return kHostErrNoIni;
  return host::IniWrite(path, name, value);
}

__attribute__((weak)) HostStatus HostGetServerName(char* buffer, uint16_t size) {
  if (host::FindIniFile().empty()) return kHostErrNoIni;
  std::optional<std::string> name = host::IniValue("ServerName");
  if (!name || name->empty()) return kHostErrNoServerName;
  CopyOut(*name, buffer, size);
  return kHostOk;
}

__attribute__((weak)) HostStatus HostFindView(HostHandle db, std::string_view name,
                                              DocumentId* id) {
  if (id == nullptr) return kHostErrBadArgument;
  *id = 0;
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  return store->FindDesign(name, id);
}
