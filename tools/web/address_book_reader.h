// The gateway and service documents of the Name and Address Book, as the
// overview shows them: one entry per gateway document ("Type" "PagerV1M")
// with the service documents ("PagerV1S") written as its responses. The
// service password ("PagerTAPPassword") is never read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/internal/store.h"

namespace web {

struct ServiceSettings {
  DocumentId id = 0;
  std::string domain;     // PagerDomain
  std::string mail_file;  // PagerMailFile
  std::string protocol;   // PagerProtocol
  std::string phone;      // PagerPhone: a number to dial, or a URL (user and password masked)
  bool is_url = false;    // the phone item is tcp://, tls://, http:// or https://
  std::string line;       // "9600 8N1" of the serial line, "" for a URL
  std::string max_parts;  // PagerMaxParts as written, "" when absent
};

struct GatewaySettings {
  DocumentId id = 0;      // 0: services whose gateway document is missing
  std::string server;     // PagerServer
  std::string admin;      // PagerAdmin
  std::string port;       // PagerPort
  std::string modem;      // PagerModem
  std::string poll;       // PagerPoll, seconds
  std::string trace;      // PagerMDMDebug
  std::string log_file;   // PagerLogFile
  std::string off_switch; // PagerOnOff: "Yes" stops the gateway
  std::string retry_minutes;  // PagerRetryMinutes, "" when absent
  bool this_server = false;   // PagerServer is this server's common name
  std::vector<ServiceSettings> services;
};

// The gateways of the address book in the order of their documents, this
// server's first. `server` is this server's common name.
[[nodiscard]] HostStatus ReadGateways(host::Store* names, std::string_view server,
                                      std::vector<GatewaySettings>* gateways);

// A URL with the user and password part replaced by "***".
std::string MaskUrlUser(std::string_view url);

}  // namespace web
