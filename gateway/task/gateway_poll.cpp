/*
 * Repeats one pass: idle, off switch, due mail files, daily work. Each service carries its own
 * schedule in lastPoll and nextPoll, which a visit checks against the clock and moves on. Whether
 * a pass visited anything is kept for the next one, so the address book is opened only after a
 * pass that did.
 */
#include "gateway/task/gateway_poll.h"

#include <array>

#include "gateway/config/config_load.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/task/mail_scan.h"
#include "gateway/task/task_runtime.h"
#include "host/host.h"
#include "os/path.h"

namespace gateway {

void GatewayPollLoop(TaskContext& task, PagerGatewayConfig& config, TapContext& tap,
                     PageLog& pageLog, ScanRun& scans) {
  bool firstPass = true;
  bool workDone = false;
  for (;;) {
    TaskSetStatus(task, kMsgIdle);
    if (TaskIdle(task)) return;
    if (workDone && GatewayCheckOnOff(config)) return;
    workDone = GatewayVisitServices(task, tap, pageLog, config, scans, firstPass);
    GatewayDailyWork(task, pageLog, config, firstPass);
    firstPass = false;
  }
}

bool GatewayVisitServices(const TaskContext& task, TapContext& tap, PageLog& pageLog,
                          PagerGatewayConfig& config, ScanRun& scans, bool firstPass) {
  bool visited = false;
  for (PagerService& service : config.services) {
    HostTimeDate now{};
    HostCurrentTime(&now);
    // Due means strictly past: at nextPoll itself the service is still skipped, so an interval of
    // 360000 hundredths leaves it waiting at exactly one hour.
    if (!firstPass && HostCompareTime(now, service.nextPoll) <= 0) continue;
    visited = true;
    if (HostMailOpenFile(service.settings.mailFile, service.mailFileHandle.Receive()) != kHostOk) {
      TaskLogMessage(kMsgMailFileOpenError, 0, service.settings.mailFile);
    } else {
      MailScan(task, tap, pageLog, service, scans);
      (void)service.mailFileHandle.Close();
    }
    // The clock is read again after the scan, so a long scan does not shorten the pause; a mail
    // file that failed to open also waits a full interval.
    HostCurrentTime(&service.lastPoll);
    service.nextPoll = service.lastPoll;
    HostAdjustTime(&service.nextPoll, config.pollInterval);
  }
  return visited;
}

void GatewayDailyWork(TaskContext& task, PageLog& pageLog, PagerGatewayConfig& config,
                      bool firstPass) {
  // The day is asked for before firstPass is tested, so the first pass uses up a new day; with the
  // operands swapped, the second pass would post it.
  if (!TaskDayHasElapsed(task) || firstPass) return;
  for (PagerService& service : config.services) {
    (void)PageLogDailySummary(pageLog, service);
    HostMailFile file;
    if (HostMailOpenFile(service.settings.mailFile, file.Receive()) == kHostOk) {
      HostMailDailyUpkeep(file.get());
    }
  }
}

int GatewayCheckOnOff(const PagerGatewayConfig& config) {
  HostDatabase db;
  if (HostOpenDatabase(kNamesDatabase, db.Receive()) != kHostOk) return 0;
  HostTimeDate modified{};
  if (HostDatabaseModifiedTime(db.get(), &modified) != kHostOk ||
      HostCompareTime(modified, config.namesModified) <= 0) {
    return 0;
  }
  HostDocument doc;
  if (HostOpenDocument(db.get(), config.gatewayDocument, 1, doc.Receive()) != kHostOk) return 0;
  std::array<char, 80> value{};
  uint16_t length = HostGetItemText(doc.get(), kOnOffItem, value.data(), value.size());
  if (length == 0 || !os::EqualsIgnoreCase(std::string_view(value.data(), length), "Yes")) {
    return 0;
  }
  // Left at "Yes", the switch could stop the gateway again after its next start.
  HostSetItemText(doc.get(), kOnOffItem, "No");
  (void)HostUpdateDocument(doc.get(), 1);
  return 1;
}

}  // namespace gateway
