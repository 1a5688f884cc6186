// The ini operations and the server's name.
#include "host/host.h"
#include "host/internal/ini.h"
#include "host/internal/text.h"
#include "os/files.h"

uint16_t HostGetIniString(std::string_view name, char* buffer, uint16_t size) {
  auto value = host::IniValue(name);
  // The result counts the bytes copied, not the value's full length: "abcdefghij" into 5 bytes
  // gives "abcd" and 4. A missing value and an empty one both give 0.
  return host::CopyOut(value ? *value : std::string(), buffer, size);
}

HostStatus HostSetIniString(std::string_view name, std::string_view value) {
  std::string path = host::FindIniFile();
  if (path.empty()) return kHostErrNoIni;
  return host::IniWrite(path, name, value);
}

HostStatus HostGetServerName(char* buffer, uint16_t size) {
  std::string path = host::FindIniFile();
  if (path.empty()) return kHostErrNoIni;
  auto name = host::IniRead(path, "ServerName");
  if (!name) {
    host::CopyOut("", buffer, size);
    // IniRead gives nothing for a missing file as well as for a missing variable, and KIVRA_INI
    // may name a file that isn't there, so this check tells the two apart.
    return os::TestExists(path) == 0 ? kHostErrNoServerName : kHostErrNoIni;
  }
  std::string_view trimmed = host::Trim(*name);
  if (trimmed.empty()) {
    host::CopyOut("", buffer, size);
    return kHostErrNoServerName;
  }
  host::CopyOut(trimmed, buffer, size);
  return kHostOk;
}
