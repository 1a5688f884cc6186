#include "gateway/task/pending.h"

namespace gateway {

uint16_t PageLogOpen(std::string_view) { return 0; }
uint16_t PageLogClose(std::string_view) { return 0; }

uint16_t PageLogDailySummary(PagerService& service) {
  service.callsToday = 0;
  service.messagesToday = 0;
  service.recipientsToday = 0;
  service.successesToday = 0;
  service.bytesToday = 0;
  service.failuresToday = 0;
  return 0;
}

void MailScan(PagerService&) {}

}  // namespace gateway
