// Operations that the task core calls and whose own library is not in yet.
// Until it comes, the mail scan leaves the mail file untouched. Each
// declaration moves out of here when its library comes in.
#pragma once

#include "gateway/config/pager_config.h"
#include "gateway/log/page_log.h"

namespace gateway {

// Turns the mail in the service's open mail file into pages.
void MailScan(PagerService& service);

}  // namespace gateway
