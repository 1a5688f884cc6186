// What the installer learns during one run and its steps share: the record
// of the Kivra installation found on this computer and the directory that
// holds the installation files. There is one of each per run.
#pragma once

#include <cstdint>

#include "installer/files/gw_path.h"

namespace installer {

// The Kivra installation. Before discovery isServer and build hold the
// gateway's requirements (a server is needed; the lowest acceptable build);
// discovery replaces them with what it found.
struct HostInstallInfo {
  char iniDir[kPathBufferSize] = {};   // directory of the Kivra ini file
  char dataDir[kPathBufferSize] = {};  // the Kivra data directory ("Directory")
  char execDir[kPathBufferSize] = {};  // the Kivra executables directory
  uint16_t isServer = 1;
  uint16_t build = 93;
};

// The run's one record.
HostInstallInfo& TheHostInstallInfo();

// The run's installation source directory: a text of at most kPathMax
// characters, ending in a separator once it has been found.
char* InstallSourceDirectory();

// Puts both back to their state at start-up (for tests that run several
// installations in one process).
void ResetInstallState();

}  // namespace installer
