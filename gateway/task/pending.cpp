#include "gateway/task/pending.h"

namespace gateway {

void MailScan(PagerService&) {}

}  // namespace gateway
