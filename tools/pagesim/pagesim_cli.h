// pagesim's command line: where the line is (a pseudo-terminal, or a TCP
// or TLS listener), the modem, the line's faults and the far end. Parsing
// only; running is pagesim_run.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pagesim/company_cli.h"
#include "tools/pagesim/hayes_modem.h"
#include "tools/pagesim/parity.h"
#include "tools/pagesim/wctp_company.h"

namespace pagesim {

struct PagesimSettings {
  // The modem on a pseudo-terminal linked as deviceDir/port ...
  std::string deviceDir;
  std::string port;
  Parity parity = Parity::kNone;
  // ... or TAP over TCP on listenHost:listenPort (no modem), over TLS
  // when a certificate and its key are given.
  bool listen = false;
  std::string listenHost;  // as given, brackets of an IPv6 address removed
  uint16_t listenPort = 0;
  // ... or a WCTP carrier over HTTP on listenHost:listenPort, over HTTPS
  // with the certificate and key.
  bool wctp = false;
  WctpOptions wctpOptions;
  std::string tlsCert;
  std::string tlsKey;

  ModemOptions modem;  // its line faults serve the TCP line too
  CompanyCli company;
};

enum class CliAction { kRun, kHelp, kVersion, kError };

struct CliResult {
  CliAction action = CliAction::kRun;
  std::string error;  // for kError: one line, without the program's name
};

// Reads the arguments after the program's name into *settings.
CliResult ParseCommandLine(const std::vector<std::string_view>& args, PagesimSettings* settings);

// The whole usage text, for --help.
std::string UsageText();

// The version line, for --version.
std::string VersionText();

}  // namespace pagesim
