#include "host/test_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "host/host.h"
#include "os/path.h"

namespace host {

TempInstallation::TempInstallation(std::string_view extra_ini_lines) {
  data_ = os::JoinPath(dir(), "data");
  mkdir(data_.c_str(), 0755);
  ini_ = os::JoinPath(dir(), "kivra.ini");
  std::string extra(extra_ini_lines);
  if (!extra.empty() && extra.back() != '\n') extra += '\n';
  // No mail leaves a test's server through the machine's mail command (the
  // first line of a name counts: a test may name a command of its own).
  os::WriteFile(ini_, "[Kivra]\nDirectory=" + data_ + "\nServerName=CN=Hub/O=Org\n" + extra +
                          "Sendmail=\n");
  setenv("KIVRA_INI", ini_.c_str(), 1);
  (void)HostInit(0);
}

TempInstallation::~TempInstallation() {
  HostTerm();
  *HostTerminateFlag() = 0;
  unsetenv("KIVRA_INI");
}

std::string TempInstallation::DataPath(std::string_view name) const {
  return os::JoinPath(data_, name);
}

}  // namespace host
