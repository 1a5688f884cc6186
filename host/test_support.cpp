#include "host/test_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host.h"
#include "os/path.h"

namespace host {

TempInstallation::TempInstallation(std::string_view extra_ini_lines) {
  std::string templ = (std::filesystem::temp_directory_path() / "kivra-host-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  dir_ = made == nullptr ? std::string() : std::string(made);
  data_ = os::JoinPath(dir_, "data");
  mkdir(data_.c_str(), 0755);
  ini_ = os::JoinPath(dir_, "kivra.ini");
  std::string extra(extra_ini_lines);
  if (!extra.empty() && extra.back() != '\n') extra += '\n';
  // No mail leaves a test's server through the machine's mail command (the
  // first line of a name counts: a test may name a command of its own).
  WriteFile(ini_, "[Kivra]\nDirectory=" + data_ + "\nServerName=CN=Hub/O=Org\n" + extra +
                      "Sendmail=\n");
  setenv("KIVRA_INI", ini_.c_str(), 1);
  (void)HostInit(0);
}

TempInstallation::~TempInstallation() {
  HostTerm();
  *HostTerminateFlag() = 0;
  unsetenv("KIVRA_INI");
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string TempInstallation::DataPath(std::string_view name) const {
  return os::JoinPath(data_, name);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace host
