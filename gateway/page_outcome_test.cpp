/*
 * Checks the sorting by PageOutcomeOf: 0 is delivered, five failures of port, line or call are
 * transient, seven other statuses are final.
 */
#include "gateway/page_outcome.h"

#include <gtest/gtest.h>

#include "gateway/messages.h"

namespace gateway {
namespace {

TEST(PageOutcomeTest, PassingReasonsAreTransientTheOthersFinal) {
  EXPECT_EQ(PageOutcomeOf(0), PageOutcome::kDelivered);
  for (uint16_t status : {kMsgPortError, kMsgNoConnect, kMsgForcedDisconnect, kMsgCouldNotSend,
                          kMsgNotTheResponse}) {
    EXPECT_EQ(PageOutcomeOf(status), PageOutcome::kTransient) << status;
  }
  // These have no case of their own and reach the switch's default, kMsgChecksumTryLater included,
  // whatever its name suggests.
  for (uint16_t status : {kMsgRejectedByCompany, kMsgNumericOnly, kMsgZeroLength,
                          kMsgProtocolNotSupported, kMsgChecksumTryLater, kMsgLogoutViolation,
                          kMsgRejectedByCarrier}) {
    EXPECT_EQ(PageOutcomeOf(status), PageOutcome::kFinal) << status;
  }
}

}  // namespace
}  // namespace gateway
