// kivra web [--listen HOST:PORT] [--token-file FILE]: the read-only status
// page of the server whose data directory the ini file names.
#include <sodium.h>

#include <iostream>

#include "host/host.h"
#include "host/internal/ini.h"
#include "tools/kivra/commands.h"
#include "tools/web/web_server.h"

namespace kivra {

int WebCommand(Args args) {
  std::string error, listen_text = "127.0.0.1:8025", token_file;
  bool found = false, token_given = false;
  if (!TakeOption(&args, "--listen", &listen_text, &found, &error) ||
      !TakeOption(&args, "--token-file", &token_file, &token_given, &error) ||
      !RejectOptions(args, &error))
    return Fail(error);
  if (!args.empty()) return Fail("usage: kivra web [--listen HOST:PORT] [--token-file FILE]");
  web::ServerOptions options;
  if (!web::ParseListen(listen_text, &options.listen, &error)) return Fail(error);
  if (!options.listen.loopback && !token_given) {
    return Fail("refusing to listen on " + options.listen.host +
                ", which is not a loopback address, without --token-file");
  }
  if (sodium_init() < 0) return Fail("cannot start libsodium");
  if (token_given && !web::ReadTokenFile(token_file, &options.token, &error)) return Fail(error);
  std::string data = host::DataDirectory();
  if (data.empty()) return Fail("no data directory (Directory in kivra.ini)");
  std::string server = host::IniValue("ServerName").value_or("");
  web::StatusSite site(data, server);
  return web::RunWebServer(site, options, std::cout);
}

}  // namespace kivra
