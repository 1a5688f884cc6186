/*
 * Keeps the run's shared record and source path, which callers change in place through the
 * returned reference and pointer.
 */
#include "installer/files/install_state.h"

namespace installer {
namespace {

HostInstallInfo g_info;
char g_source[kPathBufferSize] = {};

}  // namespace

HostInstallInfo& TheHostInstallInfo() { return g_info; }

char* InstallSourceDirectory() { return g_source; }

void ResetInstallState() {
  g_info = HostInstallInfo{};
  g_source[0] = '\0';
}

}  // namespace installer
