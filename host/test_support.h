// Test support: a server installation of its own in a temporary directory
// (kivra.ini with Directory, a data directory, and an empty Sendmail so that
// no mail leaves through the machine's mail command), put in force through
// KIVRA_INI for the lifetime of the object. Library host_test_support,
// which only tests and benchmarks link; mail_test_support.h is in it too.
#pragma once

#include <string>
#include <string_view>

#include "os/test_support.h"

namespace host {

class TempInstallation {
 public:
  // Creates the directory, the data directory and the ini file with the
  // given extra lines; starts the host (HostInit).
  explicit TempInstallation(std::string_view extra_ini_lines = "");
  // Ends the host (HostTerm), removes the directory, clears KIVRA_INI.
  ~TempInstallation();
  TempInstallation(const TempInstallation&) = delete;
  TempInstallation& operator=(const TempInstallation&) = delete;

  const std::string& dir() const { return temp_.path(); }
  const std::string& data() const { return data_; }
  const std::string& ini() const { return ini_; }
  std::string DataPath(std::string_view name) const;

 private:
  os::TempDir temp_{"kivra-host"};
  std::string data_, ini_;
};

}  // namespace host
