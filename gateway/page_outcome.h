// What the status of a page means for its recipient: delivered, failed for
// a reason that may pass (the port, the line, the call; worth trying again
// later), or failed for good (the company refused it, the page cannot be
// sent as it is). Every protocol's statuses are sorted here, so that the
// mail scan's retry of failed pages treats them alike.
#pragma once

#include <cstdint>

namespace gateway {

enum class PageOutcome { kDelivered, kTransient, kFinal };

// 0 is delivered; 13184, 13186, 13187, 13188 and 13189 are transient;
// every other status (13124, 13125, 13128, 13131, 13132, ...) is final.
PageOutcome PageOutcomeOf(uint16_t status);

}  // namespace gateway
