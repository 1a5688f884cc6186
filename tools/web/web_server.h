// kivra web's HTTP server (cpp-httplib): the routes of the status site,
// the access rules (access.h), and the headers every answer carries (no
// caching, no scripts, styles only from /style.css, no framing). Only GET
// and HEAD of the pages and POST of the login form are answered.
#pragma once

#include <ostream>
#include <string>

#include "tools/web/access.h"
#include "tools/web/site.h"

namespace web {

struct ServerOptions {
  ListenAddress listen;
  std::string token;  // empty: no token (loopback only)
};

// Serves the site until SIGTERM or SIGINT. Once it listens it writes
// "kivra web: serving http://HOST:PORT/" and a line break to `out`.
// Gives 0 after a stop by signal, 1 when it cannot listen (with the
// reason on stderr).
int RunWebServer(StatusSite& site, const ServerOptions& options, std::ostream& out);

}  // namespace web
