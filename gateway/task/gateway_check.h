// vorpex --check: the configuration loaded as the gateway loads it at start
// (ConfigLoad in its check mode, config_load.h), with every problem told
// instead of the first, and nothing changed, polled or dialled.
#pragma once

#include <cstdio>

namespace gateway {

struct GatewayCheckOptions {
  bool testPorts = true;  // open and close each service's serial port
};

// Checks the configuration of this server (the host started, the gateway's
// messages registered) and writes each problem as one line to out: "error:"
// for what would stop the start, "warning:" for what is likely wrong,
// "note:" for what the start would do, then a summary line. Gives 0 when
// the gateway would start, else 1.
int GatewayCheck(const GatewayCheckOptions& options, std::FILE* out);

}  // namespace gateway
