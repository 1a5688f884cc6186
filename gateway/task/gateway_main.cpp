#include "gateway/task/gateway_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "gateway/config/config_load.h"
#include "gateway/data_directory.h"
#include "gateway/log/notify_mail.h"
#include "gateway/messages.h"
#include "gateway/task/gateway_poll.h"
#include "gateway/task/mail_scan.h"
#include "gateway/task/scan_journal.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/modem_script.h"
#include "gateway/transport/tap_call.h"
#include "host/host.h"
#include "os/os_error.h"
#include "os/path.h"

namespace gateway {
namespace {

// The Kivra build from which the gateway runs (Release 3).
constexpr uint16_t kLowestHostBuild = 94;
// The lock in the data directory that keeps out a second gateway on it
// even when the two see different lock directories.
constexpr std::string_view kDataLockFile = ".vorpex.lock";

void Shutdown(PagerGatewayConfig& config, PageLog& pageLog, std::string_view version) {
  ServiceUnloadAll(config, pageLog);
  (void)PageLogClose(pageLog, config.administrator);
  TaskLogMessage(kMsgShutdown, 0, version);
  config.semaphore.reset();
}

// Why the data directory cannot be written (read-only, no access), or
// nothing when it can.
std::optional<std::string> DataDirectoryProblem() {
  const std::optional<std::string> data = GatewayDataDirectory();
  if (!data || data->empty()) return std::nullopt;
  if (::faccessat(AT_FDCWD, data->c_str(), W_OK, AT_EACCESS) == 0) return std::nullopt;
  return std::string(std::strerror(errno));
}

// The gateway pages only what it can note down: a data directory that
// cannot be written, or a scan journal that cannot be used, stops it.
bool WorkPlaceUsable(const ScanRun& scans) {
  if (std::optional<std::string> problem = DataDirectoryProblem()) {
    TaskLogFormatted(kMsgDataDirectoryReadOnly, 0, {GatewayDataDirectory().value_or(""), *problem});
    return false;
  }
  switch (scans.journal.problem()) {
    case ScanJournal::Problem::kNone: return true;
    case ScanJournal::Problem::kNotAFile:
      TaskLogMessage(kMsgJournalNotAFile, 0, scans.journal.path());
      return false;
    case ScanJournal::Problem::kUnreadable:
      TaskLogMessage(kMsgJournalUnreadable, 0, scans.journal.path());
      return false;
  }
  return false;
}

// Start-up up to the first polling pass; false when the gateway must stop.
bool Start(PagerGatewayConfig& config, ModemDriver& modem, PageLog& pageLog, ScanRun& scans) {
  if (GatewayGetServerName(config) != 0) {
    TaskLogMessage(kMsgNoServerInfo);
    return false;
  }
  if (!WorkPlaceUsable(scans)) return false;
  ConfigReport report;
  uint16_t status = ConfigLoad(&config, &modem, &pageLog, &report);
  if (status == kStatusReported) return false;
  if (status != 0) {
    // The specified line, and what failed as its extra text.
    TaskLogMessageDetail(status, 0, {}, report.failure);
    return false;
  }
  if (config.hostBuild < kLowestHostBuild) {
    TaskLogMessage(kMsgNeedsRelease3);
    return false;
  }
  scans.retryMillis = int64_t{config.retryMinutes} * 60 * 1000;
  scans.pollMillis = int64_t{config.pollInterval} * 10;
  return true;
}

// The TAP layer's reports as the running gateway makes them: the trace of a
// call goes into the page log, mails to the router.
TapReporter GatewayTapReporter(PageLog& pageLog, ModemDriver& modem) {
  TapReporter reporter;
  reporter.logModemTrace = [&pageLog, &modem] { return PageLogModemTrace(pageLog, modem.trace); };
  reporter.notify = NotifyMail;
  return reporter;
}

}  // namespace

uint16_t GatewayMain(TaskContext& task, int, char**) {
  // What the run works with; each part is handed what it uses.
  PagerGatewayConfig config;
  config.moduleHandle = task.moduleHandle;
  std::array<char, 39> version{};
  uint16_t length = HostLoadString(task.moduleHandle, kMsgVersion, version.data(), version.size());
  const std::string_view versionText(version.data(), length);

  if (uint16_t code = GatewayLockInstance(config); code != 0) {
    // A second gateway is no failure of this one; a lock that cannot be
    // taken at all is.
    if (code != os::kErrAlreadyExists) task.exitStatus = 1;
    return 0;
  }
  TaskSetStatus(task, kMsgInitializing);
  TaskLogMessage(kMsgTitle);
  TaskLogMessage(kMsgNotice);
  TaskLogMessage(kMsgStarted, 0, versionText);

  ModemDriver modem;
  // A page port that could not be opened: its line says why.
  modem.log = [&modem](uint16_t message, uint16_t hostStatus, std::string_view arg) {
    TaskLogMessageDetail(message, hostStatus, arg,
                         message == kMsgPortOpenError ? std::string_view(modem.failure) : "");
  };
  // A stop asked for in the middle of a call ends its waits within a
  // second: the call is hung up and the page left for the next start.
  modem.stopRequested = [] { return TaskShouldTerminate() != 0; };
  PageLog pageLog;
  ScanRun scans(ScanJournalPath(GatewayDataDirectory()));
  const bool started = Start(config, modem, pageLog, scans);
  if (!started) task.exitStatus = 1;
  if (started) {
    TapContext tap{.modem = modem,
                   .reporter = GatewayTapReporter(pageLog, modem),
                   .modemTrace = config.modemTrace,
                   .traceFile = config.traceFile};
    GatewayPollLoop(task, config, tap, pageLog, scans);
  }
  Shutdown(config, pageLog, versionText);
  return 0;
}

uint16_t GatewayLockInstance(PagerGatewayConfig& config) {
  const std::optional<std::string> data = GatewayDataDirectory();
  uint16_t code = os::NamedLock::Acquire(kInstanceLockName, &config.semaphore,
                                         data ? os::JoinPath(*data, kDataLockFile) : std::string());
  if (code == 0) return 0;
  if (code == os::kErrAlreadyExists) {
    TaskLogMessage(kMsgAlreadyRunning);
  } else if (std::optional<std::string> problem = DataDirectoryProblem()) {
    // The lock beside the data could not be made: say why.
    TaskLogFormatted(kMsgDataDirectoryReadOnly, 0, {data.value_or(""), *problem});
  } else {
    TaskLogMessage(kMsgSemaphoreError);
  }
  TaskLogMessage(kMsgTerminating);
  return code;
}

uint16_t GatewayGetServerName(PagerGatewayConfig& config) {
  std::array<char, 82> name{};
  if (HostGetServerName(name.data(), name.size()) != kHostOk) return kMsgNoServerInfo;
  config.serverName = GatewayCommonName(name.data());
  return 0;
}

std::string GatewayCommonName(std::string_view fullName) {
  std::string_view name = fullName;
  if (name.starts_with("CN=")) {
    name.remove_prefix(3);
    name = name.substr(0, name.find('/'));
  }
  return std::string(name.substr(0, kServerNameMax));
}

void ServiceUnloadAll(PagerGatewayConfig& config, PageLog& pageLog) {
  for (PagerService& service : config.services) {
    TaskLogMessage(kMsgServiceUnloaded, 0, service.settings.domain);
    (void)PageLogDailySummary(pageLog, service);
  }
  config.services.clear();
  ModemScriptFree(&config.modemScript);
}

}  // namespace gateway
