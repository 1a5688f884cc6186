// The mail scan: every recipient of every message in a service's open mail
// file becomes one page, whose outcome goes back to the router (delivered,
// or failed with the reason's text); each handled message then leaves the
// mail file. A scan keeps the service's daily counters and the status
// line, and protects itself against being cut short (scan_journal.h).
#pragma once

#include "gateway/pager_config.h"

namespace gateway {

// Scans the mail file open in service.mailFileHandle. Nothing is given
// back: failures are logged, outcomes reported to the router.
void MailScan(PagerService& service);

}  // namespace gateway
