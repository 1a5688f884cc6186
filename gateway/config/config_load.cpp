#include "gateway/config/config_load.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <new>
#include <string>
#include <string_view>

#include "gateway/data_directory.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/task_log.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/modem_script.h"
#include "gateway/transport/wctp/wctp_session.h"
#include "host/host.h"
#include "os/net_line.h"
#include "os/path.h"

namespace gateway {
namespace {

void CloseEntry(ConfigLoadState& state) {
  (void)state.document.Close();
  (void)state.entries.Close();
}

bool IsMainLevelMode(uint16_t mode) { return mode == kNavCurrentMain || mode == kNavNextMain; }

// Opens the service's mail file, or creates it from the mail template when
// it does not exist, and closes it again: 0, or the message of the failure.
uint16_t MailFileCheck(const PagerService& service) {
  HostMailFile file;
  HostStatus open = HostMailOpenFile(service.settings.mailFile, file.Receive());
  if (open == kHostOk) return 0;
  if ((open & kHostErrorMask) != kHostErrNoSuchFile) return kMsgMailFileOpenError;
  if (HostMailCreateFile(service.settings.mailFile, kMailTemplate, service.settings.domain,
                         file.Receive()) != kHostOk) {
    return kMsgMailFileCreateError;
  }
  TaskLogMessage(kMsgMailFileCreating, 0, service.settings.mailFile);
  return 0;
}

// kivra.ini's value of a variable ("" when it has none).
std::string IniValue(std::string_view name) {
  std::array<char, 256> value{};
  uint16_t length = HostGetIniString(name, value.data(), static_cast<uint16_t>(value.size()));
  return std::string(value.data(), std::min<size_t>(length, value.size() - 1));
}

// A WCTP service has no port to test; what it needs at start instead is a
// URL it may use and, when kivra.ini names one, a CA file it can read. The
// senderID defaults to the server's common name. 0, or kStatusReported after
// logging why not.
uint16_t WctpServiceCheck(PagerService& service, const PagerGatewayConfig& config) {
  ServiceSettings& settings = service.settings;
  settings.allowPlainHttp = IniValue(kPlainHttpVariable) == "1";
  settings.caFile = IniValue(kCaFileVariable);
  if (settings.senderId.empty()) settings.senderId = config.serverName;
  std::string problem = WctpCheckUrl(settings.phone, settings.allowPlainHttp);
  if (!problem.empty()) {
    TaskLogMessage(kMsgWctpUrlRefused, 0, settings.domain + ": " + problem);
    return kStatusReported;
  }
  if (!settings.caFile.empty() && !std::ifstream(settings.caFile).good()) {
    TaskLogMessage(kMsgCaFileError, 0, settings.caFile);
    return kStatusReported;
  }
  return 0;
}

}  // namespace

uint16_t ConfigLoad(PagerGatewayConfig* config, ModemDriver* modem, PageLog* pageLog) {
  ConfigLoadState state;
  state.config = config;
  state.modem = modem;
  state.pageLog = pageLog;
  uint16_t status = ConfigInit(state);
  if (status == 0) status = ConfigOpenView(state);
  if (status == 0) status = ConfigReadView(state);
  // After a failure what the state holds goes with it, whatever its close
  // gives; after a whole walk a failed close is the load's answer.
  if (status != 0) return status;
  status = ConfigClose(state);
  if (config->services.empty()) status = kMsgNoServiceForms;
  return status;
}

uint16_t ConfigInit(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  config.modemFile.clear();
  config.port.clear();
  config.administrator.clear();
  config.traceFile = kTraceFileName;
  config.modemTrace = 0;
  config.modemVolume = 0;
  config.pollInterval = 0;
  config.services.clear();
  config.modemScript = ModemScript{};
  state.itemBuffer.reset(new (std::nothrow) char[kItemBufferSize]);
  if (!state.itemBuffer) return kMsgNoMemory;
  state.itemBuffer[0] = '\0';
  return 0;
}

uint16_t ConfigOpenView(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  if (HostOpenDatabase(kNamesDatabase, state.database.Receive()) != kHostOk) {
    return kMsgNamesOpenError;
  }
  if (HostGetBuildNumber(state.database.get(), &config.hostBuild) != kHostOk) {
    return kMsgNamesOpenError;
  }
  // A failure leaves namesModified as it was; the off switch then reads the
  // gateway document after the first change it sees.
  (void)HostDatabaseModifiedTime(state.database.get(), &config.namesModified);
  DocumentId viewId = 0;
  if (HostFindView(state.database.get(), kGatewayView, &viewId) != kHostOk ||
      HostOpenView(state.database.get(), viewId, 0, state.view.Receive()) != kHostOk) {
    return kMsgGatewayViewError;
  }
  return 0;
}

uint16_t ConfigReadView(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  state.position = HostViewPosition{};
  state.mode = kNavCurrentMain;
  for (;;) {
    uint32_t count = 0;
    if (HostReadViewEntries(state.view.get(), &state.position, state.mode, 1, state.mode, 1,
                            kReadIds | kReadLevels, state.entries.Receive(), &count) != kHostOk) {
      return kMsgGatewayFormError;
    }
    if (count == 0 || !state.entries) {
      (void)state.entries.Close();
      if (IsMainLevelMode(state.mode)) {
        TaskLogMessage(kMsgNoGatewayConfig, 0, config.serverName);
        return kStatusReported;
      }
      return 0;
    }
    const auto* entry = static_cast<const HostViewEntry*>(HostLockMemory(state.entries.get()));
    if (entry == nullptr) return kMsgGatewayFormError;
    // The service documents of this gateway stand below its document; the
    // next main-level entry is another server's gateway document, whose
    // services are not ours.
    if (!IsMainLevelMode(state.mode) && entry->level == 0) {
      CloseEntry(state);
      return 0;
    }
    const DocumentId id = entry->id;
    if (HostOpenDocument(state.database.get(), id, 0, state.document.Receive()) != kHostOk) {
      return kMsgGatewayFormError;
    }

    uint16_t status = 0;
    if (IsMainLevelMode(state.mode)) {
      state.mode = kNavNextMain;
      if (ConfigIsOwnServer(state)) {
        state.mode = kNavFirstChild;
        status = ConfigReadDocument(state);
        config.gatewayDocument = id;
      }
    } else {
      state.mode = kNavNext;
      status = ConfigReadDocument(state);
    }
    if (status != 0) return status;
    CloseEntry(state);
  }
}

bool ConfigIsOwnServer(ConfigLoadState& state) {
  // Room for one character more than a server name, so that a longer
  // "PagerServer" is seen to be longer instead of matching when cut.
  std::array<char, kServerNameMax + 2> name{};
  uint16_t length = HostGetItemText(state.document.get(), "PagerServer", name.data(), name.size());
  if (length == 0 || length > kServerNameMax) return false;
  return os::EqualsIgnoreCase(std::string_view(name.data(), length), state.config->serverName);
}

uint16_t ConfigReadDocument(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  uint16_t length =
      HostGetItemText(state.document.get(), "Type", state.itemBuffer.get(), kItemReadSize);
  if (length == 0) return kMsgGatewayFormError;
  const std::string_view type(state.itemBuffer.get(), length);

  ConfigReadContext context{state.document.get(), &config, &state.reading, state.itemBuffer.get()};
  if (os::EqualsIgnoreCase(type, kGatewayType)) {
    uint16_t status = ConfigReadItems(ConfigGatewayTable(), context);
    if (status != 0) return status;
    config.pollInterval *= 100;
    status = ModemScriptLoad(&config.modemFile, &config.modemScript, GatewayDataDirectory(),
                             state.modem->log);
    if (status != 0) return status;
    return PageLogOpen(*state.pageLog, config.logFile, config.administrator);
  }
  if (os::EqualsIgnoreCase(type, kServiceType)) {
    state.reading = ServiceSettings{};
    uint16_t status = ConfigReadItems(ConfigServiceTable(), context);
    if (status != 0) return status;
    return ServiceAdd(state);
  }
  return kMsgGatewayFormError;
}

uint16_t ServiceAdd(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  ServiceSettings& reading = state.reading;
  reading.port = config.port.substr(0, kPortMax);
  reading.administrator = config.administrator.substr(0, kServiceAdministratorMax);
  reading.modemVolume = config.modemVolume;
  try {
    config.services.emplace_back();
  } catch (const std::bad_alloc&) {
    return kMsgNoMemory;
  }
  PagerService& service = config.services.back();
  service.settings = std::move(reading);
  reading = ServiceSettings{};
  service.modemScript = &config.modemScript;

  HostCurrentTime(&service.lastPoll);
  service.nextPoll = service.lastPoll;
  HostAdjustTime(&service.nextPoll, kFirstPollDelay);

  // A service reached over the network (WCTP, or TAP over TCP or TLS) has
  // no port to test.
  const ServiceSettings& settings = service.settings;
  if (settings.protocol == kProtocolWctp) {
    if (uint16_t status = WctpServiceCheck(service, config); status != 0) return status;
  } else if (!os::IsNetLineAddress(settings.phone)) {
    std::string why;
    uint16_t status =
        ModemInit(*state.modem, settings.port, &service.portHandle, settings.baud, settings.parity,
                  settings.stopBits, settings.dataBits, config.traceFile, &why);
    if (status != 0) {
      // The driver's status, with why the port could not be had.
      TaskLogMessage(status, 0, {}, settings.port + ": " + why);
      return kStatusReported;
    }
    (void)ModemTerm(*state.modem, service.portHandle);
    service.portHandle = 0;
  }

  if (uint16_t failure = MailFileCheck(service); failure != 0) {
    TaskLogMessage(failure, 0, service.settings.mailFile);
    return kStatusReported;
  }
  TaskLogMessage(kMsgServiceLoaded, 0, service.settings.domain);
  return 0;
}

uint16_t ConfigClose(ConfigLoadState& state) {
  bool failed = state.document.Close() != kHostOk;
  (void)state.entries.Close();
  failed = state.view.Close() != kHostOk || failed;
  failed = state.database.Close() != kHostOk || failed;
  return failed ? kMsgNamesCloseError : 0;
}

}  // namespace gateway
