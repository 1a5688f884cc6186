#include "gateway/config/config_load.h"

#include <array>
#include <new>
#include <string_view>

#include "gateway/messages.h"
#include "gateway/log/page_log.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/modem_script.h"
#include "gateway/task/task_runtime.h"
#include "host/host.h"
#include "os/path.h"

namespace gateway {
namespace {

void CloseEntry(ConfigLoadState& state) {
  if (state.held & kHeldDocument) {
    HostCloseDocument(state.document);
    state.held &= ~kHeldDocument;
  }
  if (state.held & kHeldEntries) {
    HostUnlockMemory(state.entries);
    HostFreeMemory(state.entries);
    state.held &= ~kHeldEntries;
  }
}

bool IsMainLevelMode(uint16_t mode) { return mode == kNavCurrentMain || mode == kNavNextMain; }

}  // namespace

uint16_t ConfigLoad(PagerGatewayConfig* config) {
  ConfigLoadState state;
  state.config = config;
  uint16_t status = ConfigInit(state);
  if (status != 0) return status;
  status = ConfigOpenView(state);
  if (status != 0) return status;
  status = ConfigReadView(state);
  if (status != 0) {
    (void)ConfigClose(state);
    ConfigFree(state);
    return status;
  }
  status = ConfigClose(state);
  ConfigFree(state);
  if (config->services == nullptr) status = kMsgNoServiceForms;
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
  config.services.reset();
  state.last = nullptr;
  config.modemScript = ModemScript{};
  state.itemBuffer.reset(new (std::nothrow) char[kItemBufferSize]);
  if (!state.itemBuffer) return kMsgNoMemory;
  state.itemBuffer[0] = '\0';
  return 0;
}

uint16_t ConfigOpenView(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  if (HostOpenDatabase(kNamesDatabase, &state.database) != kHostOk) {
    ConfigFree(state);
    return kMsgNamesOpenError;
  }
  state.held |= kHeldDatabase;
  if (HostGetBuildNumber(state.database, &config.hostBuild) != kHostOk) {
    ConfigFree(state);
    (void)ConfigClose(state);
    return kMsgNamesOpenError;
  }
  // A failure leaves namesModified as it was; the off switch then reads the
  // gateway document after the first change it sees.
  (void)HostDatabaseModifiedTime(state.database, &config.namesModified);
  DocumentId view_id = 0;
  if (HostFindView(state.database, kGatewayView, &view_id) != kHostOk ||
      HostOpenView(state.database, view_id, 0, &state.view) != kHostOk) {
    ConfigFree(state);
    (void)ConfigClose(state);
    return kMsgGatewayViewError;
  }
  state.held |= kHeldView;
  return 0;
}

uint16_t ConfigReadView(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  state.position = HostViewPosition{};
  state.mode = kNavCurrentMain;
  for (;;) {
    uint32_t count = 0;
    if (HostReadViewEntries(state.view, &state.position, state.mode, 1, state.mode, 1,
                            kReadIds | kReadLevels, &state.entries, &count) != kHostOk) {
      return kMsgGatewayFormError;
    }
    if (count == 0 || state.entries == 0) {
      if (state.entries != 0) HostFreeMemory(state.entries);
      if (IsMainLevelMode(state.mode)) {
        TaskLogMessage(kMsgNoGatewayConfig, 0, config.serverName);
        return kStatusReported;
      }
      return 0;
    }
    state.held |= kHeldEntries;
    const auto* entry = static_cast<const HostViewEntry*>(HostLockMemory(state.entries));
    if (entry == nullptr) return kMsgGatewayFormError;
    // The service documents of this gateway stand below its document; the
    // next main-level entry is another server's gateway document, whose
    // services are not ours.
    if (!IsMainLevelMode(state.mode) && entry->level == 0) {
      CloseEntry(state);
      return 0;
    }
    const DocumentId id = entry->id;
    if (HostOpenDocument(state.database, id, 0, &state.document) != kHostOk) {
      return kMsgGatewayFormError;
    }
    state.held |= kHeldDocument;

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
  uint16_t length = HostGetItemText(state.document, "PagerServer", name.data(), name.size());
  if (length == 0 || length > kServerNameMax) return false;
  return os::EqualsIgnoreCase(std::string_view(name.data(), length), state.config->serverName);
}

uint16_t ConfigReadDocument(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  uint16_t length =
      HostGetItemText(state.document, "Type", state.itemBuffer.get(), kItemReadSize);
  if (length == 0) return kMsgGatewayFormError;
  const std::string_view type(state.itemBuffer.get(), length);

  ConfigReadContext context{state.document, &config, &state.reading, state.itemBuffer.get()};
  if (os::EqualsIgnoreCase(type, kGatewayType)) {
    uint16_t status = ConfigReadItems(ConfigGatewayTable(), context);
    if (status != 0) return status;
    config.pollInterval *= 100;
    status = ModemScriptLoad(&config.modemFile, &config.modemScript);
    if (status != 0) return status;
    return PageLogOpen(config.administrator);
  }
  if (os::EqualsIgnoreCase(type, kServiceType)) {
    state.reading = PagerService{};
    uint16_t status = ConfigReadItems(ConfigServiceTable(), context);
    if (status != 0) return status;
    return ServiceAdd(state);
  }
  return kMsgGatewayFormError;
}

uint16_t ServiceAdd(ConfigLoadState& state) {
  PagerGatewayConfig& config = *state.config;
  std::unique_ptr<PagerService> node(new (std::nothrow) PagerService);
  if (!node) return kMsgNoMemory;

  PagerService& reading = state.reading;
  reading.port = config.port.substr(0, kPortMax);
  reading.administrator = config.administrator.substr(0, kServiceAdministratorMax);
  reading.modemVolume = config.modemVolume;
  reading.modemScript = &config.modemScript;
  *node = std::move(reading);
  reading = PagerService{};

  PagerService* service = node.get();
  if (state.last == nullptr) {
    config.services = std::move(node);
  } else {
    state.last->next = std::move(node);
  }
  state.last = service;

  HostCurrentTime(&service->lastPoll);
  service->nextPoll = service->lastPoll;
  HostAdjustTime(&service->nextPoll, kFirstPollDelay);

  uint16_t status = ModemInit(service->port, &service->portHandle, service->baud,
                              service->parity, service->stopBits, service->dataBits,
                              config.traceFile);
  if (status != 0) return status;
  (void)ModemTerm(service->portHandle);
  service->portHandle = 0;

  HostHandle file = 0;
  HostStatus open = HostMailOpenFile(service->mailFile, &file);
  uint16_t failure = 0;
  if (open != kHostOk) {
    file = 0;
    if ((open & kHostErrorMask) == kHostErrNoSuchFile) {
      if (HostMailCreateFile(service->mailFile, kMailTemplate, service->domain, &file) ==
          kHostOk) {
        TaskLogMessage(kMsgMailFileCreating, 0, service->mailFile);
      } else {
        file = 0;
        failure = kMsgMailFileCreateError;
      }
    } else {
      failure = kMsgMailFileOpenError;
    }
  }
  if (failure != 0) {
    TaskLogMessage(failure, 0, service->mailFile);
    return kStatusReported;
  }
  if (file != 0) HostMailCloseFile(file);
  TaskLogMessage(kMsgServiceLoaded, 0, service->domain);
  return 0;
}

uint16_t ConfigClose(ConfigLoadState& state) {
  uint16_t result = 0;
  if (state.held & kHeldEntries) {
    HostUnlockMemory(state.entries);
    HostFreeMemory(state.entries);
  }
  if ((state.held & kHeldDocument) && HostCloseDocument(state.document) != kHostOk) {
    result = kMsgNamesCloseError;
  }
  if ((state.held & kHeldView) && HostCloseView(state.view) != kHostOk) {
    result = kMsgNamesCloseError;
  }
  if ((state.held & kHeldDatabase) && HostCloseDatabase(state.database) != kHostOk) {
    result = kMsgNamesCloseError;
  }
  state.held = 0;
  return result;
}

void ConfigFree(ConfigLoadState& state) { state.itemBuffer.reset(); }

}  // namespace gateway
