// The gateway's settings and lasting state (PagerGatewayConfig, one per run)
// and one paging service (PagerService, one per service document), as read
// from the Name and Address Book, and the modem command file as read
// (ModemScript, shared by every service).
//
// Texts are std::string; each has a longest accepted length, named below,
// that the configuration reader enforces (a longer item is refused, never
// cut). Number fields hold what the item table accepts: 1 to 32767, or
// 65535 for a stored -1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_owner.h"
#include "host/host_types.h"
#include "os/named_lock.h"

namespace gateway {

// Longest texts, in characters (the stored form adds no terminator).
inline constexpr size_t kLogFileMax = 100;
inline constexpr size_t kPortMax = 5;
inline constexpr size_t kGatewayAdministratorMax = 80;
inline constexpr size_t kTraceFileMax = 100;
inline constexpr size_t kServerNameMax = 80;
inline constexpr size_t kModemFileMax = 100;
inline constexpr size_t kServiceAdministratorMax = 30;
inline constexpr size_t kPhoneMax = 80;
inline constexpr size_t kDomainMax = 113;
inline constexpr size_t kMailFileMax = 100;
inline constexpr size_t kPasswordMax = 6;
inline constexpr size_t kSenderIdMax = 128;

// The modem trace file of every call.
inline constexpr char kTraceFileName[] = "~PGDEBUG.TMP";

// The kivra.ini variable naming the PEM file of the CAs that TLS (TAP over
// TLS, WCTP over HTTPS) trusts instead of the system's store.
inline constexpr char kCaFileVariable[] = "PagerCAFile";

// The commands of the modem command file (read by ModemScriptLoad,
// transport/modem_script.h); each is a text or absent. An empty value is an
// empty command, which is present.
struct ModemScript {
  std::optional<std::string> escape;         // ESCAPE
  std::optional<std::string> attention;      // ATTENTION
  std::optional<std::string> hangup;         // HANGUP
  std::optional<std::string> volumeOff;      // VOLUMEOFF
  std::optional<std::string> volumeLow;      // VOLUMELOW
  std::optional<std::string> volumeMedium;   // VOLUMEMEDIUM
  std::optional<std::string> volumeHigh;     // VOLUMEHIGH
  std::optional<std::string> autoDialSetup;  // AUTODIALSETUP
  std::optional<std::string> autoToneDial;   // AUTOTONEDIAL
  std::optional<std::string> rtsCtsEnabled;  // RTS/CTSENABLED
  std::vector<std::string> setup;            // SETUP, up to 10 in file order

  uint16_t setupCount() const { return static_cast<uint16_t>(setup.size()); }
};

// Values of PagerService::protocol.
inline constexpr uint16_t kProtocolTap = 1;
inline constexpr uint16_t kProtocolTapBravik = 2;
// WCTP over HTTPS (doc/wctp.md): "phone" is the carrier's URL, "password"
// the securityCode; no modem and no serial line.
inline constexpr uint16_t kProtocolWctp = 3;

// Values of PagerService::parity.
inline constexpr uint8_t kParityNone = 0;
inline constexpr uint8_t kParityOdd = 1;
inline constexpr uint8_t kParityEven = 2;

// Bits of PagerService::messageContents.
inline constexpr uint16_t kContentSender = 1;
inline constexpr uint16_t kContentSubject = 2;
inline constexpr uint16_t kContentBody = 4;

// PagerService::pagerType of a numeric-only pager.
inline constexpr uint16_t kPagerTypeNumeric = 2;

// Bit of PagerService::callFlags set while a call is connected.
inline constexpr uint16_t kCallConnected = 0x0001;

// A service's settings: the items of its service document, and the
// gateway's port, administrator and speaker volume, which every service
// takes over. Read at start; they do not change while the gateway runs.
struct ServiceSettings {
  std::string port;               // the gateway's port
  std::string administrator;      // first 30 characters of the gateway's
  std::string phone;              // "PagerPhone": the number dialled
  std::string domain;             // "PagerDomain": names the service
  std::string mailFile;           // "PagerMailFile"
  std::string password;           // "PagerTAPPassword"; may be empty
  std::string senderId;           // "PagerSenderID" (WCTP); may be absent
  // WCTP only, from kivra.ini at start: "PagerCAFile" (empty: the system's
  // CA store) and "PagerAllowPlainHTTP=1".
  std::string caFile;
  bool allowPlainHttp = false;
  uint16_t protocol = 0;          // "PagerProtocol"
  uint16_t modemVolume = 0;       // the gateway's modemVolume
  uint16_t baud = 0;              // "PagerBaudVal"
  uint16_t dataBits = 0;          // "PagerBitsVal"
  uint16_t stopBits = 0;          // "PagerStopBitsVal"
  uint8_t parity = 0;             // "PagerParity"
  uint16_t pagerType = 0;         // "PagerTypeVal"
  uint16_t messageContents = 0;   // "PagerContentVal"
  uint16_t maxBlockSize = 0;      // "PagerMaxBlock"
  uint16_t maxBlocksPerCall = 0;  // "PagerBlocksPerCall"
  uint16_t maxMessageLength = 0;  // "PagerMessageLength"
  uint16_t maxPinsPerCall = 0;    // "PagerMaxPINPerCall"
  uint16_t searchPersonView = 0;  // "PagerPersonOK"
  uint16_t maxParts = 0;          // "PagerMaxParts": 0 or 1, a long text is cut
};

// A service's counters of the day: posted in its daily summary, then set
// back to 0.
struct ServiceCounters {
  uint32_t callsToday = 0;       // mail file scans that found mail
  uint32_t messagesToday = 0;    // messages opened
  uint32_t recipientsToday = 0;  // recipients handled
  uint32_t successesToday = 0;   // pages sent
  uint32_t bytesToday = 0;       // sum of the lengths of the pages sent
  uint32_t failuresToday = 0;    // pages not sent
};

// One paging service: its settings, its counters of the day, and what the
// running gateway holds and schedules for it.
struct PagerService {
  ServiceSettings settings;
  ServiceCounters counters;
  HostMailFile mailFileHandle;         // open mail file while visited
  uint16_t portHandle = 0;             // open serial port while a call goes on
  uint16_t callFlags = 0;              // kCallConnected while connected
  ModemScript* modemScript = nullptr;  // the gateway's, shared; not owned
  HostTimeDate lastPoll{};             // end of the last visit
  HostTimeDate nextPoll{};             // due once this time has passed
};

struct PagerGatewayConfig {
  uint16_t modemTrace = 0;                   // "PagerMDMDebug": 1 writes the trace
  uint16_t modemVolume = 0;                  // "PagerVolume": 0 OFF .. 3 HIGH
  std::unique_ptr<os::NamedLock> semaphore;  // the single-instance lock
  std::string logFile;                       // "PagerLogFile"
  std::string port;                          // "PagerPort"
  std::string administrator;                 // "PagerAdmin"
  std::string traceFile;                     // always kTraceFileName
  uint16_t hostBuild = 0;                    // build number of the Kivra software
  std::string serverName;                    // this server's common name
  uint16_t moduleHandle = 0;                 // the program's string module
  uint32_t pollInterval = 0;                 // polling period, hundredths of a second
  uint16_t retryMinutes = 0;                 // "PagerRetryMinutes": 0 reports a failure at once
  HostTimeDate namesModified{};              // address book's last data change
  std::vector<PagerService> services;        // in the order of the view
  DocumentId gatewayDocument = 0;            // this server's gateway document
  std::string modemFile;                     // "PagerModem"
  ModemScript modemScript;                   // the modem command file as read
};

}  // namespace gateway
