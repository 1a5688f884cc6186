// kivra ini get NAME | kivra ini set NAME VALUE
#include <iostream>

#include "host/internal/ini.h"
#include "tools/kivra/commands.h"

namespace kivra {

// Reads or writes one variable of the ini file that FindIniFile locates. With no such file both
// commands fail; a get also fails for a variable that is not set, while one set to nothing prints
// an empty line.
int IniCommand(Args args) {
  std::string path = host::FindIniFile();
  if (args.size() == 2 && args[0] == "get") {
    if (path.empty()) return Fail("no kivra.ini found (set KIVRA_INI)");
    auto value = host::IniRead(path, args[1]);
    if (!value) return Fail("ini variable \"" + args[1] + "\" is not set in " + path);
    std::cout << *value << "\n";
    return 0;
  }
  if (args.size() == 3 && args[0] == "set") {
    if (path.empty()) return Fail("no kivra.ini found (set KIVRA_INI)");
    HostStatus s = host::IniWrite(path, args[1], args[2]);
    if (s != 0) return Fail("cannot set \"" + args[1] + "\" in " + path + ": " + StatusText(s));
    return 0;
  }
  return Fail("usage: kivra ini get NAME | kivra ini set NAME VALUE");
}

}  // namespace kivra
