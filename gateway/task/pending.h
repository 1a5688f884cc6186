// The mail scan that the task core calls. Until its own library provides
// it, this is the smallest body that lets vorpex start, poll and stop: a
// scan leaves the mail file untouched. The declaration moves out of here
// when its library comes in; the page log's operations come from
// gateway/log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/config/pager_config.h"
#include "gateway/log/page_log.h"

namespace gateway {

// Turns the mail in the service's open mail file into pages.
void MailScan(PagerService& service);

}  // namespace gateway
