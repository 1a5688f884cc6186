// The mail scan: every recipient of every message in a service's open mail
// file becomes one page (or its numbered parts), whose outcome goes back to
// the router (delivered, or failed with the reason's text); each message
// leaves the mail file once all its recipients are reported. A scan keeps
// the service's daily counters and the status line, and protects itself
// against being cut short (scan_journal.h).
//
// With a retry period ("PagerRetryMinutes" above 0) a page that failed for
// a passing reason (PageOutcomeOf, page_outcome.h) is not reported: its
// recipient waits in the mail file and is paged again on a later scan, the
// polling period after the first attempt, then twice as long each time,
// at most 15 minutes apart, until the period has passed since the first
// attempt; then it is reported failed with the last reason.
//
// When what the scan has done cannot be written (the journal, the router's
// marks, the removal of a message: a full disk, a read-only data
// directory), the failure is logged and paging from that mail file stops:
// its later scans only finish what was left (report recipients already
// paged, remove messages already handled), and paging goes on once such a
// scan has met no failure. No recipient is paged twice in a run.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "gateway/log/page_log.h"
#include "gateway/pager_config.h"
#include "gateway/task/scan_journal.h"
#include "gateway/task/task_runtime.h"
#include "gateway/transport/tap_call.h"

namespace gateway {

// The longest pause between two attempts of one recipient.
inline constexpr int64_t kRetryPauseMaxMillis = 15 * 60 * 1000;

// What the mail scans keep from one to the next for the whole run.
struct ScanRun {
  explicit ScanRun(std::string journalPath) : journal(std::move(journalPath)) {}

  ScanJournal journal;
  // "PagerRetryMinutes" in milliseconds (0: a failed page is reported at
  // once), and the polling period, the first pause before a retry.
  int64_t retryMillis = 0;
  int64_t pollMillis = 0;
  // Mail files from which no page goes out until a scan has finished what
  // was left without a failure.
  std::set<std::string> held;
};

// The pause after the attempts-th failed attempt of a recipient: the polling
// period, doubled with each further attempt, at most kRetryPauseMaxMillis.
int64_t RetryPauseMillis(uint32_t attempts, int64_t pollMillis);

// Scans the mail file open in service.mailFileHandle, showing its progress
// in the task's status line, paging through the TAP dialogue of tap and
// writing every accepted page into the page log. Nothing is given back:
// failures are logged, outcomes reported to the router with the reasons'
// texts of the task's module.
void MailScan(const TaskContext& task, TapContext& tap, PageLog& pageLog, PagerService& service,
              ScanRun& run);

}  // namespace gateway
