#include "gateway/task/gateway_poll.h"

#include <array>

#include "gateway/config/config_load.h"
#include "gateway/messages.h"
#include "gateway/intake/mail_scan.h"
#include "gateway/log/page_log.h"
#include "gateway/task/task_runtime.h"
#include "host/host.h"
#include "os/path.h"

namespace gateway {

void GatewayPollLoop() {
  PagerGatewayConfig& config = GatewayConfig();
  bool firstPass = true;
  bool workDone = false;
  for (;;) {
    TaskSetStatus(kMsgIdle);
    if (TaskIdle()) return;
    if (workDone && GatewayCheckOnOff()) return;
    workDone = GatewayVisitServices(config, firstPass);
    GatewayDailyWork(config, firstPass);
    firstPass = false;
  }
}

bool GatewayVisitServices(PagerGatewayConfig& config, bool firstPass) {
  bool visited = false;
  for (PagerService* service = config.services.get(); service != nullptr;
       service = service->next.get()) {
    HostTimeDate now{};
    HostCurrentTime(&now);
    if (!firstPass && HostCompareTime(now, service->nextPoll) <= 0) continue;
    visited = true;
    if (HostMailOpenFile(service->mailFile, &service->mailFileHandle) != kHostOk) {
      service->mailFileHandle = 0;
      TaskLogMessage(kMsgMailFileOpenError, 0, service->mailFile);
    } else {
      MailScan(*service);
      HostMailCloseFile(service->mailFileHandle);
      service->mailFileHandle = 0;
    }
    HostCurrentTime(&service->lastPoll);
    service->nextPoll = service->lastPoll;
    HostAdjustTime(&service->nextPoll, config.pollInterval);
  }
  return visited;
}

void GatewayDailyWork(PagerGatewayConfig& config, bool firstPass) {
  if (!TaskDayHasElapsed() || firstPass) return;
  for (PagerService* service = config.services.get(); service != nullptr;
       service = service->next.get()) {
    (void)PageLogDailySummary(*service);
    HostHandle file = 0;
    if (HostMailOpenFile(service->mailFile, &file) == kHostOk) {
      HostMailDailyUpkeep(file);
      HostMailCloseFile(file);
    }
  }
}

int GatewayCheckOnOff() {
  PagerGatewayConfig& config = GatewayConfig();
  HostHandle db = 0;
  if (HostOpenDatabase(kNamesDatabase, &db) != kHostOk) return 0;
  HostTimeDate modified{};
  if (HostDatabaseModifiedTime(db, &modified) != kHostOk ||
      HostCompareTime(modified, config.namesModified) <= 0) {
    HostCloseDatabase(db);
    return 0;
  }
  HostHandle doc = 0;
  if (HostOpenDocument(db, config.gatewayDocument, 1, &doc) != kHostOk) {
    HostCloseDatabase(db);
    return 0;
  }
  int result = 0;
  std::array<char, 80> value{};
  uint16_t length = HostGetItemText(doc, kOnOffItem, value.data(), value.size());
  if (length > 0 && os::EqualsIgnoreCase(std::string_view(value.data(), length), "Yes")) {
    HostSetItemText(doc, kOnOffItem, "No");
    (void)HostUpdateDocument(doc, 1);
    result = 1;
  }
  HostCloseDocument(doc);
  HostCloseDatabase(db);
  return result;
}

}  // namespace gateway
