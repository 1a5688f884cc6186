// Runs pagesim as its settings say: the far end (paging company or echo),
// on the modem's pseudo-terminal or on a TCP/TLS listener, until SIGTERM,
// SIGINT or SIGHUP. Prints "ready <where>" on standard output once it
// takes calls: the link of the terminal, or HOST:PORT with the port bound.
#pragma once

#include "tools/pagesim/pagesim_cli.h"

namespace pagesim {

// The exit status: 0 after a stop signal, 1 when the line, the TLS
// certificate or the pages file could not be set up (said on standard
// error).
int RunPagesim(const PagesimSettings& settings);

}  // namespace pagesim
