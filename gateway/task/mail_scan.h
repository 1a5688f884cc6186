// The mail scan: every recipient of every message in a service's open mail
// file becomes one page, whose outcome goes back to the router (delivered,
// or failed with the reason's text); each handled message then leaves the
// mail file. A scan keeps the service's daily counters and the status
// line, and protects itself against being cut short (scan_journal.h).
#pragma once

#include "gateway/log/page_log.h"
#include "gateway/pager_config.h"
#include "gateway/task/task_runtime.h"
#include "gateway/transport/tap_call.h"

namespace gateway {

// Scans the mail file open in service.mailFileHandle, showing its progress
// in the task's status line, paging through the TAP dialogue of tap and
// writing every accepted page into the page log. Nothing is given back:
// failures are logged, outcomes reported to the router with the reasons'
// texts of the task's module.
void MailScan(const TaskContext& task, TapContext& tap, PageLog& pageLog, PagerService& service);

}  // namespace gateway
