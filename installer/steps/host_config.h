// Discovery of the Kivra installation on this computer: where its ini file,
// data directory and programs are, whether it is a server, and its build;
// how the facts are shown and corrected; the gateway's requirements (a
// server of build 93 or later).
#pragma once

#include <cstdint>

#include "host/host_types.h"
#include "installer/files/install_state.h"

namespace installer {

// Results outside the installer's messages.
inline constexpr int32_t kStepBadPlatform = 577;

// Builds whose version has a name of its own; every other build is shown
// as version 1.
inline constexpr uint16_t kBuildVersion3 = 107;
inline constexpr uint16_t kBuildVersion2 = 93;

// Row 6: the first run discovers the installation into *info (the record's
// isServer and build are the requirements until then), shows it and
// checks the requirements; a later run, once paths are filled, asks for
// each path in turn. 0, 283 when discovery fails, a requirement is not met
// or a path cannot be had from the user, 255 when a path stays empty, 299
// for a null record or a size below the record's, 577 for a platform name
// other than "OS2" or "WIN".
int32_t StepHostConfig(uint16_t platformLength, const char* platform, uint16_t size,
                       HostInstallInfo* info);

// Fills the five facts (each buffer kPathBufferSize bytes). 1 when all were
// found and the build was read, else 0; what failed has printed its line.
int DiscoverHost(char* iniDir, char* dataDir, char* execDir, uint16_t* isServer,
                 uint16_t* build);

// The build of the installed Kivra software, read through a temporary
// database GWTMPn.KVD (the first free n) in dataDir that is removed again.
// Gives a host status.
HostStatus ReadHostBuild(const char* dataDir, uint16_t* build);

// Asks up to three times for an existing directory (an empty answer takes
// the default, when one is given). 0 and the directory in out (at most
// max characters), 284 after three misses or at the end of input, 299 for
// a null out or a max above 260.
int32_t AskDirectory(uint16_t defaultLength, const char* defaultDir, uint16_t max, char* out);

// 1 when the executables directory holds the platform's marker library, 0
// when not (with a note) or the search failed, 577 for another platform.
int CheckPlatformFiles(const char* platform, const HostInstallInfo& info, uint16_t* status);

}  // namespace installer
