// The polling loop of vorpex: one idle pause per pass, a visit to every
// service whose polling period has passed, the remote off switch and the
// once-a-day work.
#pragma once

#include <cstdint>

#include "gateway/log/page_log.h"
#include "gateway/pager_config.h"
#include "gateway/task/mail_scan.h"
#include "gateway/task/task_runtime.h"
#include "gateway/transport/tap_call.h"

namespace gateway {

// The item of the gateway document that stops the gateway when "Yes".
inline constexpr char kOnOffItem[] = "PagerOnOff";

// Runs passes until the server asks the task to stop or the off switch is
// set. Every service is visited on the first pass.
void GatewayPollLoop(TaskContext& task, PagerGatewayConfig& config, TapContext& tap,
                     PageLog& pageLog, ScanRun& scans);

// Visits every service that is due (all of them on the first pass): opens
// its mail file, scans it, closes it, and schedules the next visit
// pollInterval after this one ended. Gives true when a service was visited.
bool GatewayVisitServices(const TaskContext& task, TapContext& tap, PageLog& pageLog,
                          PagerGatewayConfig& config, ScanRun& scans, bool firstPass);

// Asks TaskDayHasElapsed; on a new day (not on the first pass) posts every
// service's daily summary into the page log and gives its mail file the
// host's daily upkeep.
void GatewayDailyWork(TaskContext& task, PageLog& pageLog, PagerGatewayConfig& config,
                      bool firstPass);

// 1 when the gateway document's "PagerOnOff" is "Yes" (it is then set back
// to "No"), else 0. The document is read only when the address book has
// changed since the configuration was read.
[[nodiscard]] int GatewayCheckOnOff(const PagerGatewayConfig& config);

}  // namespace gateway
