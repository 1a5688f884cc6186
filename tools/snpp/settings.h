// The SNPP server's settings, from kivra.ini (doc/snpp.md lists them):
//   SNPPListen          HOST:PORT to listen on (default 127.0.0.1:444)
//   SNPPDomain          the paging service domain of a bare PIN (default none)
//   SNPPUsers           the user file (relative: in the data directory;
//                       default snpp.users there)
//   SNPPLogin           "Required": LOGIn before PAGEr from this machine too
//                       (from other machines it always is)
//   SNPPMaxConnections  clients at once (default 64, 1 to 1000)
//   SNPPIdleTimeout     seconds without a command before 421 (default 120)
//   SNPPMaxMessage      characters of a message (default 2000, up to 60000)
#pragma once

#include <string>

#include "tools/snpp/server.h"

namespace snpp {

struct Settings {
  std::string listen = "127.0.0.1:444";
  std::string users_file;
  ServerOptions server;
};

// A setting that is not valid: its name, its value and why.
struct BadSetting {
  std::string name, value, why;
};

// Reads the settings of the ini file in force; false with *bad for the
// first setting that is not valid.
bool LoadSettings(Settings* settings, BadSetting* bad);

}  // namespace snpp
