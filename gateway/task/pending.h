// Operations of the page log and the mail scan that the task core and the
// configuration call. Until their own libraries provide them, these are the
// smallest bodies that let vorpex start, poll and stop: the page log keeps
// nothing (a daily summary only clears the service's six counters), and a
// scan leaves the mail file untouched.
// Each declaration moves out of here when its library comes in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/config/pager_config.h"

namespace gateway {

// The page log: opened when the configuration is read, closed at the stop,
// and one daily summary per service (which clears its six counters).
[[nodiscard]] uint16_t PageLogOpen(std::string_view administrator);
uint16_t PageLogClose(std::string_view administrator);
uint16_t PageLogDailySummary(PagerService& service);

// Turns the mail in the service's open mail file into pages.
void MailScan(PagerService& service);

}  // namespace gateway
